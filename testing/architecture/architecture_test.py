#!/usr/bin/env python3
"""Holds ARCHITECTURE.md to the tree it describes.

Every repository path it names in backticks exists, and where it names
`path:function` the function's name occurs in that file. Every product
include runs down the floor table it gives: a file includes only files of
its own row or of a lower floor. Tests and test support (files named
*_test.cpp, folders named test/, the testing/ and bench/ trees) stand above
the product and are not held to the table.

Usage: architecture_test.py PROJECT_ROOT [GUIDE]
"""

import os
import re
import sys

# Test rigs and measurements, above every product floor.
TEST_SIDE = ("testing/", "bench/")
# The build's own pieces, no floor of the product.
NOT_PRODUCT = {"build", "cmake"}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp")
NAMED_PATH = re.compile(r"`([A-Za-z_][\w.\-/]*)(?::([\w:~]+))?`")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def named_paths(guide, root):
    """(path, function or None) for each backticked path of the tree."""
    top = set(os.listdir(root))
    for match in NAMED_PATH.finditer(guide):
        path, function = match.group(1), match.group(2)
        first = path.split("/", 1)[0]
        if ("/" in path and first in top) or path.endswith(SOURCE_SUFFIXES):
            yield path, function


def missing_names(guide, root):
    faults = []
    for path, function in named_paths(guide, root):
        full = os.path.join(root, path)
        if not os.path.exists(full):
            faults.append(f"{path}: no such file or folder")
        elif function:
            name = function.split("::")[-1]
            with open(full, encoding="utf-8", errors="replace") as source:
                if not re.search(r"\b" + re.escape(name) + r"\b", source.read()):
                    faults.append(f"{path}:{function}: {name} does not occur in {path}")
    return faults


def floor_table(guide):
    """{folder: floor} from the table whose header names floor and folder."""
    floors = {}
    lines = guide.splitlines()
    for at, line in enumerate(lines):
        cells = [cell.strip().lower() for cell in line.strip().strip("|").split("|")]
        if len(cells) < 2 or cells[0] != "floor" or cells[1] != "folder":
            continue
        for row in lines[at + 2:]:
            if not row.startswith("|"):
                break
            floor, folders = [cell.strip() for cell in row.strip().strip("|").split("|")][:2]
            for folder in re.findall(r"`([^`]+/)`", folders):
                floors[folder] = int(floor)
        break
    return floors


def row_of(path, floors):
    rows = [folder for folder in floors if path.startswith(folder)]
    return max(rows, key=len) if rows else None


def is_test_side(path):
    parts = path.split("/")
    return path.startswith(TEST_SIDE) or "test" in parts[:-1] or parts[-1].endswith("_test.cpp")


def source_files(root, floors):
    for folder in sorted({folder.split("/")[0] for folder in floors}):
        for directory, subfolders, files in os.walk(os.path.join(root, folder)):
            subfolders[:] = sorted(name for name in subfolders if not name.startswith(".") and name != "node_modules")
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(directory, name), root)


def upward_includes(root, floors):
    faults = []
    for path in source_files(root, floors):
        if is_test_side(path):
            continue
        mine = row_of(path, floors)
        if mine is None:
            faults.append(f"{path}: its folder has no floor")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for included in INCLUDE.findall(source.read()):
                theirs = row_of(included, floors)
                if theirs is not None and theirs != mine and floors[theirs] >= floors[mine]:
                    faults.append(f"{path} (floor {floors[mine]}) includes {included} (floor {floors[theirs]})")
    return faults


def unplaced_folders(root, floors):
    """Top folders holding sources that the table leaves out."""
    placed = {folder.split("/")[0] for folder in floors}
    faults = []
    for name in sorted(os.listdir(root)):
        full = os.path.join(root, name)
        if name.startswith(".") or name in NOT_PRODUCT or name in placed or not os.path.isdir(full):
            continue
        if any(f.endswith(SOURCE_SUFFIXES) for _, _, files in os.walk(full) for f in files):
            faults.append(f"{name}/: holds sources but stands on no floor")
    return faults


def main(argv):
    root = argv[1]
    guide_path = argv[2] if len(argv) > 2 else os.path.join(root, "ARCHITECTURE.md")
    with open(guide_path, encoding="utf-8") as guide_file:
        guide = guide_file.read()
    floors = floor_table(guide)
    faults = missing_names(guide, root)
    if not floors:
        faults.append("no floor table (a table whose header starts with floor | folder)")
    else:
        faults += unplaced_folders(root, floors) + upward_includes(root, floors)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
