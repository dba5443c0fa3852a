/*
 * Splits a DSN at its first '@' and first '/' after the scheme, then checks each piece, so a
 * caller gets either a complete Dsn or nothing.
 */
#include "platform/telemetry/dsn.h"

#include <algorithm>
#include <cctype>

namespace vessora::telemetry {
namespace {

// Empty text fails, which is what refuses a missing key or project.
bool allOf(std::string_view text, int (*test)(int)) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

std::optional<Dsn> Dsn::parse(std::string_view text) {
  constexpr std::string_view scheme = "https://";
  if (!text.starts_with(scheme)) return std::nullopt;
  text.remove_prefix(scheme.size());
  const auto at = text.find('@');
  const auto slash = text.find('/');
  if (at == std::string_view::npos || slash == std::string_view::npos || at > slash) return std::nullopt;
  Dsn dsn{std::string(text.substr(0, at)), std::string(text.substr(at + 1, slash - at - 1)),
          std::string(text.substr(slash + 1))};
  if (!dsn.project.empty() && dsn.project.back() == '/') dsn.project.pop_back();
  // A second '@' lands in the authority and is refused here: "a@b@host/3" gives key "a" and
  // authority "b@host".
  if (!allOf(dsn.publicKey, isxdigit) || !allOf(dsn.project, isdigit) || dsn.authority.empty() ||
      dsn.authority.find_first_of("/?#@ ") != std::string::npos) {
    return std::nullopt;
  }
  return dsn;
}

}  // namespace vessora::telemetry
