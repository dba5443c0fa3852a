/*
 * Resolves a fetch request's names to attribute indexes once, then filters and orders rows by
 * those indexes. The rows must hold their values in the entity's attribute order.
 */
#include "platform/store/fetch_plan.h"

#include "platform/store/error.h"

namespace vessora::store {

// Stops at the first unknown name or misfitting value, so a plan is returned only when the entire
// request resolved.
Result<FetchPlan> FetchPlan::make(const Model& model, const FetchRequest& request) {
  FetchPlan plan{model.entityIndex(request.entityName), {}, {}, request.fetchLimit};
  if (plan.entity < 0) return StoreError{StoreError::Kind::badRequest, "no entity \"" + request.entityName + "\""};
  const Entity& entity = model.entities[plan.entity];
  auto attribute = [&](const std::string& key) -> Result<int> {
    const int index = entity.attributeIndex(key);
    if (index < 0) return StoreError{StoreError::Kind::badRequest, "no attribute \"" + entity.name + "." + key + "\""};
    return index;
  };
  if (request.predicate) {
    for (const auto& comparison : request.predicate->all) {
      auto index = attribute(comparison.key);
      if (!index) return index.error();
      if (!fits(comparison.value, entity.attributes[*index].type)) {
        return StoreError{StoreError::Kind::badRequest, "value of the wrong type for \"" + comparison.key + "\""};
      }
      plan.where.push_back({*index, comparison.op, comparison.value});
    }
  }
  for (const auto& sort : request.sortDescriptors) {
    auto index = attribute(sort.key);
    if (!index) return index.error();
    plan.order.push_back({*index, sort.ascending});
  }
  return plan;
}

// Comparisons are joined by "and", so a plan without any accepts every record.
bool FetchPlan::matches(const std::vector<Value>& values) const {
  using Op = Predicate::Op;
  for (const Comparison& c : where) {
    const Value& v = values[c.attribute];
    const bool absent = v.index() == 0;
    if (c.value.index() == 0) {
      // Index 0 is the absent value. Against it, `equal` passes only an absent attribute and
      // `notEqual` only a present one; an ordering such as `less` has no meaning here and rejects
      // the record.
      if (c.op == Op::equal ? !absent : c.op == Op::notEqual ? absent : true) return false;
      continue;
    }
    if (absent) return false;
    // Only the sign counts: 3 against 5 gives a negative order, so `less`, `lessOrEqual` and
    // `notEqual` hold.
    const int order = compare(v, c.value);
    bool holds = false;
    switch (c.op) {
      case Op::equal: holds = order == 0; break;
      case Op::notEqual: holds = order != 0; break;
      case Op::less: holds = order < 0; break;
      case Op::lessOrEqual: holds = order <= 0; break;
      case Op::greater: holds = order > 0; break;
      case Op::greaterOrEqual: holds = order >= 0; break;
    }
    if (!holds) return false;
  }
  return true;
}

// Descending order flips the attribute comparison but not the tie-break, so equal records still
// come lowest key first.
bool FetchPlan::before(const Row& a, const Row& b) const {
  for (const Order& o : order) {
    const int c = compare(a.values[o.attribute], b.values[o.attribute]);
    if (c != 0) return o.ascending ? c < 0 : c > 0;
  }
  return a.key < b.key;
}

}  // namespace vessora::store
