#include "platform/store/change_set.h"

#include <algorithm>

namespace vessora::store {
namespace {

using Kind = ChangeMark::Kind;

// New objects mostly arrive in key order, so the list is usually sorted already.
void sortListed(std::vector<ChangeSet::Entry>& entries) {
  auto before = [](const ChangeSet::Entry& a, const ChangeSet::Entry& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.object->objectID() < b.object->objectID();
  };
  if (!std::is_sorted(entries.begin(), entries.end(), before)) std::sort(entries.begin(), entries.end(), before);
}

}  // namespace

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

std::vector<ChangeSet::Entry> ChangeSet::entries() const {
  std::vector<Entry> result;
  result.reserve(live_ + deleted_.size());
  for (const auto& object : listed_) {
    if (const Kind kind = ((*object).*mark_).kind(); isListedKind(kind)) result.push_back(Entry{kind, object});
  }
  sortListed(result);
  for (const auto& [id, object] : deleted_) result.push_back(Entry{Kind::remove, object});
  return result;
}

std::vector<ChangeSet::Entry> ChangeSet::take() {
  std::vector<Entry> result;
  result.reserve(live_ + deleted_.size());
  for (auto& object : listed_) {
    ChangeMark& mark = (*object).*mark_;
    const Kind kind = mark.kind();
    mark.reset();
    if (isListedKind(kind)) result.push_back(Entry{kind, std::move(object)});
  }
  sortListed(result);
  for (auto& [id, object] : deleted_) {
    ((*object).*mark_).reset();
    result.push_back(Entry{Kind::remove, std::move(object)});
  }
  listed_.clear();
  deleted_.clear();
  live_ = 0;
  return result;
}

void ChangeSet::clear() {
  for (const auto& object : listed_) ((*object).*mark_).reset();
  for (const auto& [id, object] : deleted_) ((*object).*mark_).reset();
  listed_.clear();
  deleted_.clear();
  live_ = 0;
}

}  // namespace vessora::store
