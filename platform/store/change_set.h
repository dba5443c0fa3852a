#pragma once

#include <map>
#include <memory>

#include "platform/store/object.h"

namespace vessora::store {

// The inserted, updated and deleted objects of one context, folded so each
// object sits in at most one set: an update of an inserted object stays an
// insert, and a deleted insert never happened.
struct ChangeSet {
  std::map<ObjectID, std::shared_ptr<Object>> inserted;
  std::map<ObjectID, std::shared_ptr<Object>> updated;
  std::map<ObjectID, std::shared_ptr<Object>> deleted;

  // New objects mostly arrive in key order, so the end is the usual place.
  void recordInsert(const std::shared_ptr<Object>& object) {
    inserted.insert_or_assign(inserted.end(), object->objectID(), object);
  }
  void recordUpdate(const std::shared_ptr<Object>& object) {
    const ObjectID& id = object->objectID();
    if (!inserted.contains(id) && !deleted.contains(id)) updated[id] = object;
  }
  void recordDelete(const std::shared_ptr<Object>& object) {
    const ObjectID& id = object->objectID();
    if (inserted.erase(id) > 0) return;
    updated.erase(id);
    deleted[id] = object;
  }
  bool empty() const { return inserted.empty() && updated.empty() && deleted.empty(); }
};

}  // namespace vessora::store
