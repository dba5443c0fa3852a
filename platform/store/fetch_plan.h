#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/base/result.h"
#include "platform/store/fetch_request.h"
#include "platform/store/model.h"

namespace vessora::store {

// A record as read from the store or from a context's pending changes.
struct Row {
  std::int64_t key;
  std::vector<Value> values;
};

// A fetch request checked against the model, with names turned into indexes.
struct FetchPlan {
  struct Comparison {
    int attribute;
    Predicate::Op op;
    Value value;
  };
  struct Order {
    int attribute;
    bool ascending;
  };

  int entity;
  std::vector<Comparison> where;
  std::vector<Order> order;
  std::optional<std::size_t> limit;

  static Result<FetchPlan> make(const Model& model, const FetchRequest& request);

  bool matches(const std::vector<Value>& values) const;
  // The fetch's order, ties broken by insertion order.
  bool before(const Row& a, const Row& b) const;
};

}  // namespace vessora::store
