/*
 * Decides whether texts and paths are fit to become tool arguments, files to open or programs to
 * run. The checks keep no state and signal a refusal by false or an empty optional, without a
 * reason. Only the program check touches the file system; the others judge the text alone.
 */
#include "helpers/hive/input_checks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "platform/base/ip_address.h"

namespace vessora::hive {
namespace {

// Resolving removes links and dot segments, so equality proves the path had none: "/usr/../bin/sh"
// fails. A path that does not exist fails too.
bool isCanonicalAbsolute(const std::filesystem::path& path) {
  if (!path.is_absolute()) return false;
  std::error_code error;
  auto canonical = std::filesystem::canonical(path, error);
  return !error && canonical == path;
}

// Gives 0 to 15, or -1 for no hex digit: 'F' becomes 'f' and yields 5 + 10 = 15.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

}  // namespace

bool isPlainArgument(std::string_view text) {
  return !text.empty() && text.front() != '-' &&
         std::none_of(text.begin(), text.end(), [](char c) { return std::iscntrl(static_cast<unsigned char>(c)); });
}

bool isDNSServer(std::string_view text) {
  // The address parser stops at a NUL; the whole text is what goes on.
  if (text.find('\0') != std::string_view::npos) return false;
  return text == "Empty" || isIPAddress(text);
}

std::optional<std::string> urlPath(std::string_view text) {
  // Characters a URL string may hold; anything else (spaces, quotes,
  // controls, non-ASCII) makes it no URL at all.
  constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=%";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 || !(std::isalnum(c) || kAllowed.find(char(c)) != std::string_view::npos)) return std::nullopt;
    // An escape needs two more characters: for "%4", i + 2 = 2 reaches the size 2 and the text is
    // refused.
    if (c == '%' && (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)) {
      return std::nullopt;
    }
  }
  if (text.empty()) return std::nullopt;
  std::string_view rest = text;
  // scheme ":" only when what precedes the first ':' is a scheme name
  const auto colon = rest.find(':');
  // In "a/b:c" the slash before the colon is no scheme character, so the whole text stays a path.
  if (colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(rest[0])) &&
      std::all_of(rest.begin(), rest.begin() + colon,
                  [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; })) {
    rest.remove_prefix(colon + 1);
    if (rest.substr(0, 2) == "//") {
      rest.remove_prefix(2);
      rest.remove_prefix(std::min(rest.find_first_of("/?#"), rest.size()));
    }
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%') {
      // "%20" gives 2 * 16 + 0 = 32, a space. The first loop has already proved that both digits
      // exist. Decoding comes after the cut at '?' and '#', so an escaped "%3F" stays in the path.
      path.push_back(char(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2])));
      i += 2;
    } else {
      path.push_back(rest[i]);
    }
  }
  return path;
}

bool isRootOwnedProgram(const std::filesystem::path& program) {
  if (!isCanonicalAbsolute(program)) return false;
  struct stat info{};
  // Mode 0755 passes, while 0775 leaves the group write bit set and fails.
  return ::lstat(program.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == 0 &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace vessora::hive
