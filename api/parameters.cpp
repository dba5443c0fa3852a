#include "api/parameters.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace vessora {
namespace {

using Json = nlohmann::json;

// Lenient dump for query text: invalid UTF-8 is replaced, not fatal.
std::string dumpForText(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string queryText(const coding::AnyValue& value) {
  if (const auto* s = value.as<std::string>()) return *s;
  if (const auto* b = value.as<bool>()) return *b ? "true" : "false";
  if (const auto* i = value.as<std::int64_t>()) return std::to_string(*i);
  if (const auto* d = value.as<double>(); d && !std::isfinite(*d)) {
    return std::isnan(*d) ? "nan" : (*d > 0 ? "inf" : "-inf");
  }
  return coding::hasOnlyFiniteNumbers(value) ? dumpForText(coding::jsonOf(value)) : std::string();
}

std::optional<std::string> jsonText(const Parameters& parameters) {
  if (!coding::hasOnlyFiniteNumbers(parameters)) return std::nullopt;
  try {
    return coding::jsonOf(parameters).dump(2);
  } catch (const Json::exception&) {
    // Text that is not UTF-8 cannot be written as JSON.
    return std::nullopt;
  }
}

}  // namespace vessora
