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
  sortIfNeeded(changes, [](const Change& a, const Change& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.id < b.id;
  });
}

void ChangeSet::setKind(const std::shared_ptr<Object>& object, Kind kind) {
  ChangeMark& mark = (*object).*mark_;
  live_ += static_cast<std::size_t>(isListedKind(kind)) - static_cast<std::size_t>(isListedKind(mark.kind()));
  mark.setKind(kind);
  if (isListedKind(kind) && !mark.listed) {
    mark.listed = true;
    listed_.push_back(object);
  }
}

void ChangeSet::recordInsert(const std::shared_ptr<Object>& object) { setKind(object, Kind::insert); }

void ChangeSet::recordUpdate(const std::shared_ptr<Object>& object) {
  if (((*object).*mark_).kind() != Kind::none) return;
  if (!deleted_.empty() && deleted_.contains(object->objectID())) return;
  setKind(object, Kind::update);
}

void ChangeSet::recordDelete(const std::shared_ptr<Object>& object) {
  if (((*object).*mark_).kind() == Kind::insert) {
    setKind(object, Kind::none);
    return;
  }
  setKind(object, Kind::remove);
  auto [it, added] = deleted_.try_emplace(object->objectID(), object);
  if (!added && it->second != object) {
    ((*it->second).*mark_).setKind(Kind::none);
    it->second = object;
  }
}

void ChangeSet::appendChanges(Changes& result) const {
  result.reserve(result.size() + live_ + deleted_.size());
  for (const auto& object : listed_) {
    if (const Kind kind = ((*object).*mark_).kind(); isListedKind(kind)) {
      result.push_back(Change{kind, object->objectID(), object->snapshot()});
    }
  }
  for (const auto& [id, object] : deleted_) result.push_back(Change{Kind::remove, id, object->snapshot()});
}

std::array<ObjectSet, 3> ChangeSet::take() {
  auto slot = [](Kind kind) { return static_cast<std::size_t>(kind) - static_cast<std::size_t>(Kind::insert); };
  std::array<ObjectSet, 3> result;
  std::size_t inserts = 0;
  for (const auto& object : listed_) inserts += ((*object).*mark_).kind() == Kind::insert;
  result[slot(Kind::insert)].reserve(inserts);
  result[slot(Kind::update)].reserve(live_ - inserts);
  result[slot(Kind::remove)].reserve(deleted_.size());
  for (auto& object : listed_) {
    ChangeMark& mark = (*object).*mark_;
    const Kind kind = mark.kind();
    mark.reset();
    if (isListedKind(kind)) result[slot(kind)].push_back(std::move(object));
  }
  for (auto& [id, object] : deleted_) {
    ((*object).*mark_).reset();
    result[slot(Kind::remove)].push_back(std::move(object));
  }
  for (ObjectSet& set : result) {
    sortIfNeeded(set, [](const auto& a, const auto& b) { return a->objectID() < b->objectID(); });
  }
  listed_ = {};
  deleted_.clear();
  live_ = 0;
  return result;
}

}  // namespace vessora::store
