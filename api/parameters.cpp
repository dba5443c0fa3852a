#include "api/parameters.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace vessora {
namespace {

using Json = nlohmann::json;

// Nothing when a number cannot be written as JSON.
std::optional<Json> jsonOf(const ParameterValue& parameter) {
  struct Visitor {
    std::optional<Json> operator()(std::nullptr_t) const { return Json(nullptr); }
    std::optional<Json> operator()(bool b) const { return Json(b); }
    std::optional<Json> operator()(std::int64_t i) const { return Json(i); }
    std::optional<Json> operator()(double d) const {
      if (!std::isfinite(d)) return std::nullopt;
      return Json(d);
    }
    std::optional<Json> operator()(const std::string& s) const { return Json(s); }
    std::optional<Json> operator()(const ParameterArray& array) const {
      Json json = Json::array();
      for (const auto& element : array) {
        auto value = jsonOf(element);
        if (!value) return std::nullopt;
        json.push_back(std::move(*value));
      }
      return json;
    }
    std::optional<Json> operator()(const Parameters& parameters) const {
      Json json = Json::object();
      for (const auto& [key, element] : parameters) {
        auto value = jsonOf(element);
        if (!value) return std::nullopt;
        json[key] = std::move(*value);
      }
      return json;
    }
  };
  return std::visit(Visitor{}, parameter.value);
}

// Lenient dump for query text: invalid UTF-8 is replaced, not fatal.
std::string dumpForText(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

std::string ParameterValue::text() const {
  if (const auto* s = std::get_if<std::string>(&value)) return *s;
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  if (const auto* i = std::get_if<std::int64_t>(&value)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&value); d && !std::isfinite(*d)) {
    return std::isnan(*d) ? "nan" : (*d > 0 ? "inf" : "-inf");
  }
  auto json = jsonOf(*this);
  return json ? dumpForText(*json) : std::string();
}

std::optional<std::string> jsonText(const Parameters& parameters) {
  auto json = jsonOf(ParameterValue(parameters));
  if (!json) return std::nullopt;
  try {
    return json->dump(2);
  } catch (const Json::exception&) {
    // Text that is not UTF-8 cannot be written as JSON.
    return std::nullopt;
  }
}

}  // namespace vessora
