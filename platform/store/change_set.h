#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "platform/store/object.h"
#include "platform/store/object_pool.h"

namespace vessora::store {

// One change as a save hands it on: to the parent context, or from a root
// context to the store file. The values are the saved object's own, shared.
struct Change {
  ChangeMark::Kind kind;
  ObjectID id;
  std::shared_ptr<const std::vector<Value>> values;
};

// A save's changes. A large save's list is larger than what the allocator
// keeps between calls, so it would be faulted in afresh at every save; the
// pool keeps its memory for the next one.
using Changes = std::vector<Change, ObjectAllocator<Change>>;

// Puts a save's changes in the order it hands them on: inserts, then
// updates, then deletes, each in ID order.
void sortChanges(Changes& changes);

// The inserted, updated and deleted objects of one context, folded so each
// object sits in at most one set: an update of an inserted object stays an
// insert, and a deleted insert never happened. Every call is made under the
// context's lock.
//
// Inserts and updates are many, so each object carries its own standing
// (`mark`) and recording one costs no look-up. Deletions are kept by ID: a
// record deleted here may reach the context again under another object, and
// must still count as deleted.
class ChangeSet {
 public:
  explicit ChangeSet(ChangeMark Object::*mark) : mark_(mark) {}
  ChangeSet(const ChangeSet&) = delete;
  ChangeSet& operator=(const ChangeSet&) = delete;

  void recordInsert(const std::shared_ptr<Object>& object);
  void recordUpdate(const std::shared_ptr<Object>& object);
  void recordDelete(const std::shared_ptr<Object>& object);
  bool empty() const { return live_ == 0 && deleted_.empty(); }
  // Room for `count` more inserts or updates.
  void reserve(std::size_t count) { listed_.reserve(listed_.size() + count); }

  // Adds what a save hands on to `changes`, with the objects' values as they
  // stand: inserts and updates, then deletes.
  void appendChanges(Changes& changes) const;
  // The inserted, updated and deleted objects, each in ID order, leaving the
  // set empty.
  std::array<ObjectSet, 3> take();
  // Empties the set, calling `released(id)` right after letting go of each
  // object nobody else held, while what it leaves behind is still in the cache.
  template <typename Released>
  void clear(Released&& released) {
    for (auto& object : listed_) release(object, released);
    for (auto& [id, object] : deleted_) release(object, released);
    listed_ = {};
    deleted_.clear();
    live_ = 0;
  }

  // Calls `visit(kind, object)` for each change, in no particular order.
  template <typename Visit>
  void forEach(Visit&& visit) const {
    for (const auto& object : listed_) {
      if (const auto kind = ((*object).*mark_).kind(); isListedKind(kind)) visit(kind, *object);
    }
    for (const auto& [id, object] : deleted_) visit(ChangeMark::Kind::remove, *object);
  }

 private:
  static bool isListedKind(ChangeMark::Kind kind) {
    return kind == ChangeMark::Kind::insert || kind == ChangeMark::Kind::update;
  }
  void setKind(const std::shared_ptr<Object>& object, ChangeMark::Kind kind);
  template <typename Released>
  void release(std::shared_ptr<Object>& object, Released& released) {
    ((*object).*mark_).reset();
    const ObjectID id = object->objectID();
    // An object the other set (or anyone) still holds is not released here;
    // one let go of elsewhere meanwhile waits for the registry's next rebuild.
    const bool last = object.use_count() == 1;
    object.reset();
    if (last) released(id);
  }

  ChangeMark Object::*mark_;
  // Every object ever marked insert or update since the last clear, once each.
  // Emptying the set gives its room back to the pool: a large save's list is
  // of no use to the small ones that mostly follow, and the next large one
  // finds it there.
  std::vector<std::shared_ptr<Object>, ObjectAllocator<std::shared_ptr<Object>>> listed_;
  // How many of `listed_` are still marked insert or update.
  std::size_t live_ = 0;
  std::map<ObjectID, std::shared_ptr<Object>> deleted_;
};

}  // namespace vessora::store
