/*
 * Keeps items in a vector and answers each call by scanning it in insertion order. Every public
 * method holds the mutex for its whole run, and the private helpers rely on that. A planted
 * failure is used up by the next add or update before any item is touched; look-ups and removals
 * leave it pending.
 */
#include "platform/keychain/memory_backend.h"

#include <algorithm>
#include <string>

#include "platform/base/thread_annotations.h"

namespace vessora::keychain {

// Leaves `status` alone when no failure is pending, so the caller's initial value stands.
bool InMemoryBackend::takeFailure(Status &status) {
  if (!failure_) return false;
  status = *failure_;
  failure_.reset();
  return true;
}

bool InMemoryBackend::selects(const Query &query, const Item &item) const {
  return matches(query, item.attributes) && (!query.persistentRef || *query.persistentRef == item.persistentRef);
}

Status InMemoryBackend::add(const Attributes &attributes, const Data &value) {
  MutexLock lock(mutex_);
  Status status = success;
  if (takeFailure(status)) return status;
  for (const auto &item : items_) {
    if (isSameItem(item.attributes, attributes)) return duplicateItem;
  }
  // The counter only goes up, so after "memory-item:1" is removed the next item added still gets a
  // new reference.
  const std::string ref = "memory-item:" + std::to_string(nextRef_++);
  items_.push_back({attributes, value, Data(ref.begin(), ref.end())});
  return success;
}

Status InMemoryBackend::update(const Query &query, const Data &value, std::optional<Accessibility> accessible) {
  MutexLock lock(mutex_);
  Status status = itemNotFound;
  if (takeFailure(status)) return status;
  // Changes every selected item, whatever `matchAll` says; one hit is enough to turn itemNotFound
  // into success.
  for (auto &item : items_) {
    if (!selects(query, item)) continue;
    item.value = value;
    if (accessible) item.attributes.accessible = *accessible;
    status = success;
  }
  return status;
}

Found InMemoryBackend::copyMatching(const Query &query) {
  MutexLock lock(mutex_);
  Found found;
  for (const auto &item : items_) {
    if (!selects(query, item)) continue;
    Match match;
    if (query.returnAttributes) match.attributes = item.attributes;
    if (query.returnData) match.data = item.value;
    if (query.returnPersistentRef) match.persistentRef = item.persistentRef;
    found.items.push_back(std::move(match));
    // Without `matchAll` the earliest added match wins.
    if (!query.matchAll) break;
  }
  found.status = found.items.empty() ? itemNotFound : success;
  return found;
}

Status InMemoryBackend::remove(const Query &query) {
  MutexLock lock(mutex_);
  const auto removed = std::erase_if(items_, [&](const Item &item) { return selects(query, item); });
  return removed == 0 ? itemNotFound : success;
}

void InMemoryBackend::failNextStore(Status status) {
  MutexLock lock(mutex_);
  // A second call before any write replaces the first failure.
  failure_ = status;
}

std::size_t InMemoryBackend::count() const {
  MutexLock lock(mutex_);
  return items_.size();
}

}  // namespace vessora::keychain
