#pragma once

#include <atomic>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/base/thread_annotations.h"
#include "platform/store/attribute_key.h"
#include "platform/store/model.h"
#include "platform/store/spin_lock.h"
#include "platform/store/value.h"
#include "platform/store/value_list.h"

namespace vessora::store {

class Context;
struct StoreError;

// Identifies one record for the life of the store: the same in every context
// and after the file is reopened.
struct ObjectID {
  int entity = -1;        // index of the entity in the model
  std::int64_t key = 0;   // the record's key in the store file

  friend auto operator<=>(const ObjectID&, const ObjectID&) = default;
  // Spelled out: a save orders its changes by ID, three times a record, and
  // the compiler left the order made from <=> as a call.
  friend bool operator<(const ObjectID& a, const ObjectID& b) {
    return a.entity != b.entity ? a.entity < b.entity : a.key < b.key;
  }
};

// Where an object stands in one of its context's change sets (see
// ChangeSets). Changed only under the context's lock.
class ChangeMark {
 public:
  enum class Kind : std::uint8_t { none, insert, update, remove };

  // Also read without the lock, by a value write (see Object::setValue).
  Kind kind() const { return kind_.load(std::memory_order_relaxed); }
  void setKind(Kind kind) { kind_.store(kind, std::memory_order_relaxed); }

 private:
  std::atomic<Kind> kind_{Kind::none};
};

// One record as seen by one context. Entity classes derive from it and add
// typed accessors. Values may be read and written from any thread; a write
// that changes a value marks the object updated in its context.
//
// It keeps no weak pointer to itself: that was a count changed when each
// object was made and again when it went, and it kept the last holder from
// letting go without changing the counts, four locked instructions for every
// record of a large save.
class Object {
 public:
  Object() = default;
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const ObjectID& objectID() const { return id_; }
  const Entity& entity() const { return *entity_; }
  // Absent for an object that belongs to no context, or whose context is gone.
  std::shared_ptr<Context> managedObjectContext() const { return context_.lock(); }

  // Fails with `badRequest` when `key` names no attribute of the entity.
  Result<Value> value(std::string_view key) const;
  // Fails with `badRequest`, changing nothing, when `key` names no attribute
  // of the entity or `value` does not fit its type.
  Result<Void> setValue(std::string_view key, Value value);
  // Every attribute value, in the entity's attribute order.
  std::vector<Value> values() const;

 protected:
  // For the typed accessors of entity classes, whose keys and types are
  // those of the model the class is declared with: an unknown key reads as
  // absent, and a write that does not fit the model changes nothing.
  void assign(const AttributeKey& key, bool value);
  void assign(const AttributeKey& key, std::int64_t value);
  void assign(const AttributeKey& key, std::string&& value);
  void assign(const AttributeKey& key, Date value);
  // Absent, or a value of any type.
  void assign(const AttributeKey& key, Value value);
  // Would be taken for a boolean.
  void assign(const AttributeKey& key, const char* value) = delete;
  std::optional<std::string> stringValue(const AttributeKey& key) const;
  std::optional<bool> boolValue(const AttributeKey& key) const;
  std::optional<std::int64_t> integerValue(const AttributeKey& key) const;
  std::optional<Date> dateValue(const AttributeKey& key) const;

 private:
  friend class ChangeSets;
  friend class Context;
  friend class Coordinator;

  void attach(std::shared_ptr<const Entity> entity, ObjectID id, std::weak_ptr<Context> context,
              ValueList::Ref values);
  // The values as they stand, shared rather than copied: a save hands the
  // same values to the parent's object and on to the store file, and a later
  // write here copies them first.
  ValueList::Ref snapshot() const;
  void adopt(ValueList::Ref values);
  // The value at `index`, or absent for an index of -1.
  Value valueAt(int index) const;
  // Writes the value of the attribute at `index`, which fits its type.
  void write(int index, Value&& value);
  // The same for the attribute `key` names, when it stores a T.
  template <typename T>
  void write(const AttributeKey& key, T&& value);
  // Records a write that changed a value.
  void didWrite();
  StoreError noAttribute(std::string_view key) const;
  // Guards `values_`.
  SpinLock& valuesLock() const;

  std::shared_ptr<const Entity> entity_;
  ObjectID id_;
  std::weak_ptr<Context> context_;
  // Written in place while this object is their one holder.
  ValueList::Ref values_ VESSORA_GUARDED_BY(valuesLock());
  // Guarded by the context: where the object stands in its unsaved and its
  // unreported changes, and whether it is in their list.
  ChangeMark unsavedMark_;
  ChangeMark unreportedMark_;
  bool changeListed_ = false;
  // A new record's object that its context knows only from its change list
  // so far (see Context::insert).
  bool unregistered_ = false;
};

using ObjectSet = std::vector<std::shared_ptr<Object>>;

}  // namespace vessora::store
