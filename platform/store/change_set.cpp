/*
 * Folds each change into marks on the object itself, backed by a list of touched objects and a map
 * of deleted ones for each set. The record calls weigh a new change against the mark already
 * there, and setKind keeps the live counts in step. The mark decides, not list membership: an
 * entry stays listed after its marks turn to none or remove, so readers test the mark, and
 * takeUnreported later drops entries neither set needs.
 */
#include "platform/store/change_set.h"

#include <algorithm>

namespace vessora::store {
namespace {

using Kind = ChangeMark::Kind;

// New objects mostly arrive in key order, so a list is usually sorted already.
template <typename List, typename Before>
void sortIfNeeded(List& list, Before before) {
  if (!std::is_sorted(list.begin(), list.end(), before)) std::sort(list.begin(), list.end(), before);
}

}  // namespace

void sortChanges(Changes& changes) {
  // Kinds compare by enumerator value; Context::merge relies on the inserts leading when it counts
  // them.
  sortIfNeeded(changes, [](const Change& a, const Change& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.id < b.id;
  });
}

void ChangeSets::setKind(const std::shared_ptr<Object>& object, Set set, Kind kind) {
  setKind(*object, set, kind);
  // A mark can leave insert or update while its object stays listed, so changeListed_, not the old
  // mark, prevents a second entry.
  if (isListedKind(kind) && !object->changeListed_) {
    object->changeListed_ = true;
    listed_.push_back(object);
  }
}

void ChangeSets::setKind(Object& object, Set set, Kind kind) {
  ChangeMark& m = mark(object, set);
  // Runs before the mark changes because it needs the old kind. Going from update to remove adds 0
  // - 1, which wraps in std::size_t and so takes one off the count.
  live_[set] += static_cast<std::size_t>(isListedKind(kind)) - static_cast<std::size_t>(isListedKind(m.kind()));
  m.setKind(kind);
}

void ChangeSets::recordInsert(const std::shared_ptr<Object>& object) {
  // One per record of a large save: both marks and the one place in the
  // list at once, for an object that cannot be in either set yet.
  object->unsavedMark_.setKind(Kind::insert);
  object->unreportedMark_.setKind(Kind::insert);
  ++live_[unsaved];
  ++live_[unreported];
  object->changeListed_ = true;
  listed_.push_back(object);
}

void ChangeSets::recordInsert(const std::shared_ptr<Object>& object, Set set) { setKind(object, set, Kind::insert); }

void ChangeSets::recordUpdate(const std::shared_ptr<Object>& object) {
  recordUpdate(object, unsaved);
  recordUpdate(object, unreported);
}

void ChangeSets::recordUpdate(const std::shared_ptr<Object>& object, Set set) {
  if (mark(*object, set).kind() != Kind::none) return;
  if (!deleted_[set].empty() && deleted_[set].contains(object->objectID())) return;
  setKind(object, set, Kind::update);
}

void ChangeSets::recordListedUpdate(Object& object) {
  for (const Set set : {unsaved, unreported}) {
    if (mark(object, set).kind() != Kind::none) continue;
    if (!deleted_[set].empty() && deleted_[set].contains(object.objectID())) continue;
    setKind(object, set, Kind::update);
  }
}

void ChangeSets::recordDelete(const std::shared_ptr<Object>& object) {
  recordDelete(object, unsaved);
  recordDelete(object, unreported);
}

void ChangeSets::recordDelete(const std::shared_ptr<Object>& object, Set set) {
  // Each set folds by its own mark: an insert already saved but not yet reported becomes a remove
  // in unsaved and vanishes from unreported.
  if (mark(*object, set).kind() == Kind::insert) {
    setKind(object, set, Kind::none);
    return;
  }
  setKind(object, set, Kind::remove);
  auto [it, added] = deleted_[set].try_emplace(object->objectID(), object);
  if (!added && it->second != object) {
    // The displaced object leaves the map, through which remove marks are later reset, so its mark
    // is cleared now. No count changes, as live_ leaves removes out.
    mark(*it->second, set).setKind(Kind::none);
    it->second = object;
  }
}

void ChangeSets::appendChanges(Changes& result) const {
  result.reserve(result.size() + live_[unsaved] + deleted_[unsaved].size());
  for (const auto& object : listed_) {
    if (const Kind kind = object->unsavedMark_.kind(); isListedKind(kind)) {
      result.push_back(Change{kind, object->objectID(), object->snapshot()});
    }
  }
  for (const auto& [id, object] : deleted_[unsaved]) result.push_back(Change{Kind::remove, id, object->snapshot()});
}

std::array<ObjectSet, 3> ChangeSets::takeUnreported() {
  auto slot = [](Kind kind) { return static_cast<std::size_t>(kind) - static_cast<std::size_t>(Kind::insert); };
  std::array<ObjectSet, 3> result;
  std::size_t inserts = 0;
  for (const auto& object : listed_) inserts += object->unreportedMark_.kind() == Kind::insert;
  result[slot(Kind::insert)].reserve(inserts);
  // With 5 live marks of which 3 are inserts, 2 updates remain.
  result[slot(Kind::update)].reserve(live_[unreported] - inserts);
  result[slot(Kind::remove)].reserve(deleted_[unreported].size());
  auto kept = listed_.begin();
  for (auto& object : listed_) {
    const Kind kind = object->unreportedMark_.kind();
    object->unreportedMark_.setKind(Kind::none);
    if (isListedKind(object->unsavedMark_.kind())) {
      // Copied, not moved, because the list still needs the pointer for the next save.
      if (isListedKind(kind)) result[slot(kind)].push_back(object);
      *kept++ = std::move(object);
      continue;
    }
    // Cleared before the pointer may be moved away; left set, it would keep the object's next
    // change off the list.
    object->changeListed_ = false;
    if (isListedKind(kind)) result[slot(kind)].push_back(std::move(object));
  }
  if (kept == listed_.begin()) {
    listed_ = {};
  } else {
    listed_.erase(kept, listed_.end());
  }
  // An object updated and then deleted may also be listed; the loop above skips its remove mark,
  // so it is reported once, from here.
  for (auto& [id, object] : deleted_[unreported]) {
    object->unreportedMark_.setKind(Kind::none);
    result[slot(Kind::remove)].push_back(std::move(object));
  }
  for (ObjectSet& set : result) {
    sortIfNeeded(set, [](const auto& a, const auto& b) { return a->objectID() < b->objectID(); });
  }
  deleted_[unreported].clear();
  // The marks were reset directly, bypassing the counting in setKind.
  live_[unreported] = 0;
  return result;
}

}  // namespace vessora::store
