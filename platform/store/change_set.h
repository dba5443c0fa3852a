#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "platform/store/object.h"
#include "platform/store/object_pool.h"
#include "platform/store/value_list.h"

namespace vessora::store {

// One change as a save hands it on: to the parent context, or from a root
// context to the store file. The values are the saved object's own, shared.
struct Change {
  ChangeMark::Kind kind;
  ObjectID id;
  ValueList::Ref values;
};

// A save's changes. A large save's list is larger than what the allocator
// keeps between calls, so it would be faulted in afresh at every save; the
// pool keeps its memory for the next one.
using Changes = std::vector<Change, PoolAllocator<Change>>;

// Puts a save's changes in the order it hands them on: inserts, then
// updates, then deletes, each in ID order.
void sortChanges(Changes& changes);

// A context's two sets of changes: those its next save hands on, and those
// its next change notice tells. Each is folded so an object sits in at most
// one of its inserted, updated and deleted objects: an update of an inserted
// object stays an insert, and a deleted insert never happened. Every call is
// made under the context's lock.
//
// Inserts and updates are many, so each object carries its standing in both
// sets (its marks), and the two sets share one list of the objects: a
// change is recorded with no look-up, and the list holds the object once for
// both. Deletions are kept by ID: a record deleted here may reach the context
// again under another object, and must still count as deleted.
class ChangeSets {
 public:
  enum Set { unsaved, unreported };

  ChangeSets() = default;
  ChangeSets(const ChangeSets&) = delete;
  ChangeSets& operator=(const ChangeSets&) = delete;

  // A new object, in neither set yet, into both.
  void recordInsert(const std::shared_ptr<Object>& object);
  // In `set` alone.
  void recordInsert(const std::shared_ptr<Object>& object, Set set);
  void recordUpdate(const std::shared_ptr<Object>& object);
  // The same for an object already in the list.
  void recordListedUpdate(Object& object);
  void recordDelete(const std::shared_ptr<Object>& object);
  bool empty(Set set) const { return live_[set] == 0 && deleted_[set].empty(); }
  // Room for `count` more inserted or updated objects.
  void reserve(std::size_t count) { listed_.reserve(listed_.size() + count); }

  // Adds what a save hands on to `changes`, with the objects' values as they
  // stand: inserts and updates, then deletes.
  void appendChanges(Changes& changes) const;
  // The unreported inserted, updated and deleted objects, each in ID order,
  // leaving that set empty.
  std::array<ObjectSet, 3> takeUnreported();
  // Empties `set`, handing `dropped` each object the sets let go of, to
  // let go of in its turn.
  template <typename Dropped>
  void clear(Set set, Dropped&& dropped) {
    const Set other = set == unsaved ? unreported : unsaved;
    auto kept = listed_.begin();
    for (auto& object : listed_) {
      mark(*object, set).setKind(ChangeMark::Kind::none);
      if (isListedKind(mark(*object, other).kind())) {
        *kept++ = std::move(object);
      } else {
        object->changeListed_ = false;
        dropped(std::move(object));
      }
    }
    if (kept == listed_.begin()) {
      // Gives the room back to the pool: a large save's list is of no use to
      // the small ones that mostly follow, and the next large one finds it there.
      listed_ = {};
    } else {
      listed_.erase(kept, listed_.end());
    }
    for (auto& [id, object] : deleted_[set]) {
      mark(*object, set).setKind(ChangeMark::Kind::none);
      dropped(std::move(object));
    }
    deleted_[set].clear();
    live_[set] = 0;
  }

  // Calls `visit(object)` for each object marked insert or update in either set.
  template <typename Visit>
  void forEachListed(Visit&& visit) const {
    for (const auto& object : listed_) {
      if (isListedKind(object->unsavedMark_.kind()) || isListedKind(object->unreportedMark_.kind())) visit(object);
    }
  }

  // Calls `visit(kind, object)` for each unsaved change, in no particular order.
  template <typename Visit>
  void forEachUnsaved(Visit&& visit) const {
    for (const auto& object : listed_) {
      if (const auto kind = object->unsavedMark_.kind(); isListedKind(kind)) visit(kind, *object);
    }
    for (const auto& [id, object] : deleted_[unsaved]) visit(ChangeMark::Kind::remove, *object);
  }

 private:
  static bool isListedKind(ChangeMark::Kind kind) {
    return kind == ChangeMark::Kind::insert || kind == ChangeMark::Kind::update;
  }
  static ChangeMark& mark(Object& object, Set set) {
    return set == unsaved ? object.unsavedMark_ : object.unreportedMark_;
  }
  void setKind(const std::shared_ptr<Object>& object, Set set, ChangeMark::Kind kind);
  // Leaves the list to the caller.
  void setKind(Object& object, Set set, ChangeMark::Kind kind);
  void recordUpdate(const std::shared_ptr<Object>& object, Set set);
  void recordDelete(const std::shared_ptr<Object>& object, Set set);

  // Every object marked insert or update in either set since it was last
  // found marked so in neither, once each.
  std::vector<std::shared_ptr<Object>, PoolAllocator<std::shared_ptr<Object>>> listed_;
  // How many of `listed_` are marked insert or update, in each set.
  std::array<std::size_t, 2> live_{};
  std::array<std::map<ObjectID, std::shared_ptr<Object>>, 2> deleted_;
};

}  // namespace vessora::store
