#include "platform/store/value.h"

#include "platform/store/error.h"

namespace vessora::store {

bool fits(const Value& value, AttributeType type) {
  switch (type) {
    case AttributeType::boolean: return std::holds_alternative<bool>(value) || value.index() == 0;
    case AttributeType::integer16: return std::holds_alternative<std::int64_t>(value) || value.index() == 0;
    case AttributeType::string: return std::holds_alternative<std::string>(value) || value.index() == 0;
    case AttributeType::date: return std::holds_alternative<Date>(value) || value.index() == 0;
  }
  return false;
}

int compare(const Value& a, const Value& b) {
  if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
  return std::visit(
      [&](const auto& left) -> int {
        using T = std::decay_t<decltype(left)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return 0;
        } else {
          const T& right = std::get<T>(b);
          return left < right ? -1 : (right < left ? 1 : 0);
        }
      },
      a);
}

std::string StoreError::description() const {
  static const char* const kNames[] = {"invalid model", "incompatible model", "corrupt store", "no store",
                                       "validation failed", "bad fetch request", "store file error"};
  return std::string(kNames[static_cast<int>(kind)]) + ": " + detail;
}

}  // namespace vessora::store
