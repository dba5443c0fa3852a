#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace vessora::system {

// A value of a property list. Arrays, dictionaries, data and dates are kept
// only as "present but of another kind": nothing reads them yet.
struct OtherPlistValue {
  friend bool operator==(OtherPlistValue, OtherPlistValue) { return true; }
};
using PlistValue = std::variant<OtherPlistValue, std::string, std::int64_t, double, bool>;
using PlistDictionary = std::map<std::string, PlistValue, std::less<>>;

// The top-level dictionary of an XML property list file; absent when the file
// is missing or is not such a list.
std::optional<PlistDictionary> readPlistDictionary(const std::filesystem::path& file);

}  // namespace vessora::system
