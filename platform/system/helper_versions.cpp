/*
 * Finds a property list embedded in an ELF executable and takes the helper's identifier and
 * versions from it. The file's bytes pass through a section lookup, the section's text through an
 * XML parse, and the resulting dictionary through one lookup per key. The lookups return nothing
 * when a piece is absent or does not fit, and the public functions pass that on, except that the
 * two version strings have defaults.
 */
#include "platform/system/helper_versions.h"

#include <elf.h>

#include <cstring>
#include <algorithm>
#include <cstdint>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

#include "platform/base/file_contents.h"

namespace vessora::system {
namespace {

// `size` bytes at `offset`; none when the image is shorter.
std::optional<std::string_view> bytesAt(std::string_view image, std::uint64_t offset, std::uint64_t size) {
  // Subtracting after the first test avoids the wrap that offset + size could have. For a 100-byte
  // image, offset 90 and size 20 fail because 20 > 10.
  if (offset > image.size() || size > image.size() - offset) return std::nullopt;
  return image.substr(offset, size);
}

template <typename T>
std::optional<T> readStruct(std::string_view image, std::uint64_t offset) {
  auto bytes = bytesAt(image, offset, sizeof(T));
  if (!bytes) return std::nullopt;
  // Copied rather than cast, since an offset within the image need not be aligned for T.
  T value{};
  std::memcpy(&value, bytes->data(), sizeof value);
  return value;
}

// The contents of the section `name` of a 64-bit ELF image; none when absent.
std::optional<std::string_view> section(std::string_view image, std::string_view name) {
  const auto header = readStruct<Elf64_Ehdr>(image, 0);
  if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64 ||
      header->e_shentsize != sizeof(Elf64_Shdr)) {
    return std::nullopt;
  }
  auto sectionHeader = [&](std::size_t index) {
    return readStruct<Elf64_Shdr>(image, header->e_shoff + index * sizeof(Elf64_Shdr));
  };
  const auto names = sectionHeader(header->e_shstrndx);
  if (!names) return std::nullopt;
  const auto nameTable = bytesAt(image, names->sh_offset, names->sh_size);
  if (!nameTable) return std::nullopt;
  for (std::size_t i = 0; i < header->e_shnum; ++i) {
    const auto entry = sectionHeader(i);
    // SHT_NOBITS sections occupy no space in the file, so their offset and size describe no bytes
    // to return.
    if (!entry || entry->sh_type == SHT_NOBITS || entry->sh_name >= nameTable->size()) continue;
    const auto rest = nameTable->substr(entry->sh_name);
    if (rest.substr(0, rest.find('\0')) == name) return bytesAt(image, entry->sh_offset, entry->sh_size);
  }
  return std::nullopt;
}

std::optional<std::string> text(const pugi::xml_node& dictionary, std::string_view key) {
  for (auto node = dictionary.child("key"); node; node = node.next_sibling("key")) {
    if (node.child_value() != key) continue;
    // pugixml drops whitespace-only text by default, so the next sibling is the value element even
    // in an indented list.
    const auto value = node.next_sibling();
    // The first matching key decides: a value of another kind reads as absent, and later
    // duplicates are not tried.
    if (std::string_view(value.name()) != "string") return std::nullopt;
    return std::string(value.child_value());
  }
  return std::nullopt;
}

}  // namespace

std::optional<HelperVersions> readHelperVersions(const std::filesystem::path& executable) {
  const auto image = fileContents(executable);
  if (!image) return std::nullopt;
  return readHelperVersionsFromImage(*image);
}

std::optional<HelperVersions> readHelperVersionsFromImage(std::string_view image) {
  auto found = section(image, ".info_plist");
  if (!found) return std::nullopt;
  // The section holds the list and the terminating zero of its string.
  const std::string_view plist = found->substr(0, found->find('\0'));
  pugi::xml_document document;
  if (!document.load_buffer(plist.data(), plist.size())) return std::nullopt;
  const auto dictionary = document.child("plist").child("dict");
  auto identifier = text(dictionary, "CFBundleIdentifier");
  if (!identifier || identifier->empty()) return std::nullopt;
  return HelperVersions{*identifier, text(dictionary, "CFBundleShortVersionString").value_or("1.0"),
                        text(dictionary, "CFBundleVersion").value_or("1")};
}

}  // namespace vessora::system
