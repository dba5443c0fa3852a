/*
 * Turns an AnyValue tree into a JSON tree, and answers whether its numbers would survive that.
 * Both walks recurse through arrays and dictionary values, so their stack use grows with nesting;
 * a caller who must not lose an infinity or NaN to null can ask hasOnlyFiniteNumbers before
 * jsonOf.
 */
#include "platform/coding/any_value.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace vessora::coding {

using Json = nlohmann::json;

Json jsonOf(const AnyValue& value) {
  struct Visitor {
    Json operator()(std::nullptr_t) const { return nullptr; }
    Json operator()(bool b) const { return b; }
    Json operator()(std::int64_t i) const { return i; }
    Json operator()(double d) const { return std::isfinite(d) ? Json(d) : Json(nullptr); }
    Json operator()(const std::string& s) const { return s; }
    Json operator()(const AnyArray& array) const {
      Json json = Json::array();
      for (const auto& element : array) json.push_back(jsonOf(element));
      return json;
    }
    Json operator()(const AnyDictionary& dictionary) const {
      // Starting from an object, not a default Json, keeps an empty dictionary as {} instead of
      // null.
      Json json = Json::object();
      for (const auto& [key, element] : dictionary) json[key] = jsonOf(element);
      return json;
    }
  };
  return std::visit(Visitor{}, value.value);
}

bool hasOnlyFiniteNumbers(const AnyValue& value) {
  if (const auto* d = value.as<double>()) return std::isfinite(*d);
  if (const auto* array = value.as<AnyArray>()) return std::all_of(array->begin(), array->end(), hasOnlyFiniteNumbers);
  if (const auto* dictionary = value.as<AnyDictionary>()) {
    return std::all_of(dictionary->begin(), dictionary->end(),
                       [](const auto& entry) { return hasOnlyFiniteNumbers(entry.second); });
  }
  return true;
}

}  // namespace vessora::coding
