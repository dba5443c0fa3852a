/*
 * Converts between optional C++ values and the values the store holds for the settings record,
 * with an empty optional written as an empty store::Value.
 */
#include "foundation/store/settings.h"

#include <limits>

namespace vessora {

std::optional<std::int16_t> Settings::int16(const store::AttributeKey& key) const {
  auto number = integerValue(key);
  if (!number || *number < std::numeric_limits<std::int16_t>::min() ||
      *number > std::numeric_limits<std::int16_t>::max()) {
    return std::nullopt;
  }
  // In range by now, so the cast keeps the number; unchecked, 70000 would turn into 4464.
  return static_cast<std::int16_t>(*number);
}

void Settings::setOptional(const store::AttributeKey& key, std::optional<std::string> text) {
  assign(key, text ? store::Value(std::move(*text)) : store::Value());
}

void Settings::setOptionalInteger(const store::AttributeKey& key, std::optional<std::int16_t> number) {
  assign(key, number ? store::Value(std::int64_t{*number}) : store::Value());
}

}  // namespace vessora
