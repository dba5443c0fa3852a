#!/usr/bin/env bash
# A bundle laid out from a checkout that the group may write to (a umask of
# 002 makes one) must have no file or folder anyone but its owner can change,
# or the helper installer refuses it; its programs must stay runnable.
#   lay_out_bundle_test.sh CMAKE RESOURCES
set -euo pipefail
cmake="$1"
resources="$2"
script="$(dirname "$0")/lay_out_bundle.cmake"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

umask 002
cp -r "$resources" "$work/resources"
chmod -R g+w "$work/resources"
bundle="$work/build/VessoraVPN.app"
# What the linker leaves under this umask: a group-writable program in a
# group-writable folder.
mkdir -p "$bundle/Contents/MacOS"
cp /bin/true "$bundle/Contents/MacOS/VessoraVPN"
chmod 0775 "$bundle/Contents/MacOS/VessoraVPN"

failed=0
# Twice: the second run finds every resource in place and copies nothing.
for run in first second; do
  "$cmake" -DRESOURCES="$work/resources" -DBUNDLE="$bundle" -P "$script"
  open="$(find "$bundle" -perm /022 -printf '%m %P\n')"
  if [[ -n "$open" ]]; then
    echo "after the $run run, others may write to:" >&2
    echo "$open" >&2
    failed=1
  fi
  for expected in "755 Contents/MacOS/VessoraVPN" "644 Contents/Info.plist" \
                  "644 Contents/Resources/io.vessora.main.policy" "755 Contents/Resources/images"; do
    path="${expected#* }"
    actual="$(stat -c %a "$bundle/$path" 2>/dev/null || echo missing)"
    if [[ "$actual" != "${expected%% *}" ]]; then
      echo "after the $run run, $path has mode $actual, not ${expected%% *}" >&2
      failed=1
    fi
  done
done
exit "$failed"
