#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/value.h"

namespace vessora::store {

// Attribute-against-value comparisons, all of which must hold. Values are
// always bound as parameters, never written into SQL text. An absent value
// matches only `equal` (is absent) and `notEqual` (is present); a record
// without a value never matches a comparison with a present value.
struct Predicate {
  enum class Op { equal, notEqual, less, lessOrEqual, greater, greaterOrEqual };
  struct Comparison {
    std::string key;
    Op op;
    Value value;
  };
  std::vector<Comparison> all;

  static Predicate where(std::string key, Op op, Value value) {
    return Predicate{{Comparison{std::move(key), op, std::move(value)}}};
  }
};

struct SortDescriptor {
  std::string key;
  bool ascending = true;
};

// Without sort descriptors records come back oldest first (in the order they
// were inserted); records that sort equal keep that order too.
struct FetchRequest {
  std::string entityName;
  std::optional<Predicate> predicate;
  std::vector<SortDescriptor> sortDescriptors;
  std::optional<std::size_t> fetchLimit;
};

}  // namespace vessora::store
