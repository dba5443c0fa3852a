#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/model.h"
#include "platform/store/value.h"

namespace vessora::store {

class Context;

// Identifies one record for the life of the store: the same in every context
// and after the file is reopened.
struct ObjectID {
  int entity = -1;        // index of the entity in the model
  std::int64_t key = 0;   // the record's key in the store file

  friend auto operator<=>(const ObjectID&, const ObjectID&) = default;
};

// One record as seen by one context. Entity classes derive from it and add
// typed accessors. Values may be read and written from any thread; a write
// that changes a value marks the object updated in its context.
class Object : public std::enable_shared_from_this<Object> {
 public:
  Object() = default;
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const ObjectID& objectID() const { return id_; }
  const Entity& entity() const { return *entity_; }
  // Absent for an object that belongs to no context, or whose context is gone.
  std::shared_ptr<Context> managedObjectContext() const { return context_.lock(); }

  // `key` must name an attribute of the entity and `value` fit its type.
  Value value(std::string_view key) const;
  void setValue(std::string_view key, Value value);
  // Every attribute value, in the entity's attribute order.
  std::vector<Value> values() const;

 protected:
  std::optional<std::string> stringValue(std::string_view key) const;
  std::optional<bool> boolValue(std::string_view key) const;
  std::optional<std::int64_t> integerValue(std::string_view key) const;
  std::optional<Date> dateValue(std::string_view key) const;

 private:
  friend class Context;
  friend class Coordinator;

  void attach(std::shared_ptr<const Entity> entity, ObjectID id, std::weak_ptr<Context> context,
              std::vector<Value> values);
  void replaceValues(std::vector<Value> values);
  int indexOf(std::string_view key) const;
  // The first required attribute without a value, or null.
  const Attribute* missingRequiredValue() const;

  mutable std::mutex mutex_;
  std::shared_ptr<const Entity> entity_;
  ObjectID id_;
  std::weak_ptr<Context> context_;
  std::vector<Value> values_;
  // Guarded by the context: the object is an insert that is neither saved nor
  // reported yet, so changing its values changes no change set.
  bool unsettledInsert_ = false;
};

using ObjectSet = std::vector<std::shared_ptr<Object>>;

}  // namespace vessora::store
