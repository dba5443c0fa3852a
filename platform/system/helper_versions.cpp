#include "platform/system/helper_versions.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <algorithm>
#include <cstdint>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

namespace vessora::system {
namespace {

// Reads `size` bytes at `offset`; none when the file is shorter.
std::optional<std::string> readAt(std::ifstream& in, std::uint64_t offset, std::uint64_t size) {
  // No section of a helper's list is anywhere near this; a larger size is a
  // damaged or foreign file.
  if (size > 64 * 1024 * 1024) return std::nullopt;
  std::string bytes(size, '\0');
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  return bytes;
}

template <typename T>
std::optional<T> readStruct(std::ifstream& in, std::uint64_t offset) {
  auto bytes = readAt(in, offset, sizeof(T));
  if (!bytes) return std::nullopt;
  T value{};
  std::memcpy(&value, bytes->data(), sizeof value);
  return value;
}

// The contents of the section `name` of a 64-bit ELF file; none when absent.
std::optional<std::string> section(std::ifstream& in, std::string_view name) {
  const auto header = readStruct<Elf64_Ehdr>(in, 0);
  if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64 ||
      header->e_shentsize != sizeof(Elf64_Shdr)) {
    return std::nullopt;
  }
  auto sectionHeader = [&](std::size_t index) {
    return readStruct<Elf64_Shdr>(in, header->e_shoff + index * sizeof(Elf64_Shdr));
  };
  const auto names = sectionHeader(header->e_shstrndx);
  if (!names) return std::nullopt;
  const auto nameTable = readAt(in, names->sh_offset, names->sh_size);
  if (!nameTable) return std::nullopt;
  for (std::size_t i = 0; i < header->e_shnum; ++i) {
    const auto entry = sectionHeader(i);
    if (!entry || entry->sh_type == SHT_NOBITS || entry->sh_name >= nameTable->size()) continue;
    if (std::string_view(nameTable->c_str() + entry->sh_name) == name) {
      return readAt(in, entry->sh_offset, entry->sh_size);
    }
  }
  return std::nullopt;
}

std::optional<std::string> text(const pugi::xml_node& dictionary, std::string_view key) {
  for (auto node = dictionary.child("key"); node; node = node.next_sibling("key")) {
    if (node.child_value() != key) continue;
    const auto value = node.next_sibling();
    if (std::string_view(value.name()) != "string") return std::nullopt;
    return std::string(value.child_value());
  }
  return std::nullopt;
}

}  // namespace

std::optional<HelperVersions> readHelperVersions(const std::filesystem::path& executable) {
  std::ifstream in(executable, std::ios::binary);
  if (!in) return std::nullopt;
  auto plist = section(in, ".info_plist");
  if (!plist) return std::nullopt;
  // The section holds the list and the terminating zero of its string.
  plist->resize(std::min(plist->size(), plist->find('\0')));
  pugi::xml_document document;
  if (!document.load_buffer(plist->data(), plist->size())) return std::nullopt;
  const auto dictionary = document.child("plist").child("dict");
  auto identifier = text(dictionary, "CFBundleIdentifier");
  if (!identifier || identifier->empty()) return std::nullopt;
  return HelperVersions{*identifier, text(dictionary, "CFBundleShortVersionString").value_or("1.0"),
                        text(dictionary, "CFBundleVersion").value_or("1")};
}

}  // namespace vessora::system
