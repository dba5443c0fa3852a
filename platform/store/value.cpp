/*
 * Orders two attribute values and turns a store error's kind and detail into one line of text.
 */
#include "platform/store/value.h"

#include "platform/store/error.h"

namespace vessora::store {

int compare(const Value& a, const Value& b) {
  // Different alternatives order by their position in the variant, so absent, at index 0, comes
  // first. Past this line both hold the same alternative, which std::get below relies on.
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
  // The kind's number is the index here, so the names must stay in the order of the enumerators.
  static const char* const kNames[] = {"invalid model", "incompatible model", "corrupt store", "no store",
                                       "validation failed", "bad fetch request", "store file error"};
  return std::string(kNames[static_cast<int>(kind)]) + ": " + detail;
}

}  // namespace vessora::store
