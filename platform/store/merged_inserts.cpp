#include "platform/store/merged_inserts.h"

#include <algorithm>

namespace vessora::store {
namespace {

bool byID(const MergedInserts::Entry& a, const MergedInserts::Entry& b) { return a.id < b.id; }

}  // namespace

void MergedInserts::add(const ObjectID& id, ValueList::Ref values) {
  if (!entries_.empty() && !(entries_.back().id < id)) sorted_ = false;
  entries_.push_back(Entry{id, std::move(values), true, true});
  ++unsaved_;
  ++unreported_;
}

std::optional<MergedInserts::Entry> MergedInserts::take(const ObjectID& id) {
  if (entries_.empty()) return std::nullopt;
  if (!sorted_) {
    std::sort(entries_.begin(), entries_.end(), byID);
    sorted_ = true;
  }
  auto it = std::lower_bound(entries_.begin(), entries_.end(), Entry{id, nullptr}, byID);
  // A key is inserted once, so an entry already taken is never added again.
  if (it == entries_.end() || it->id != id || !(it->unsaved || it->unreported)) return std::nullopt;
  Entry taken = std::move(*it);
  forget(*it);
  releaseIfEmpty();
  return taken;
}

std::vector<MergedInserts::Entry> MergedInserts::takeUnreported() {
  std::vector<Entry> taken;
  taken.reserve(unreported_);
  for (Entry& entry : entries_) {
    if (!entry.unreported) continue;
    taken.push_back(std::move(entry));
    forget(entry);
  }
  releaseIfEmpty();
  return taken;
}

void MergedInserts::lendUnsaved(Changes& changes) {
  changes.reserve(changes.size() + unsaved_);
  // A shared list costs a count taken here and given back twice, by the
  // entry and the change, each on a list the save has long left behind.
  for (Entry& entry : entries_) {
    if (!entry.unsaved) continue;
    changes.push_back(Change{ChangeMark::Kind::insert, entry.id,
                             entry.unreported ? entry.values : std::move(entry.values)});
  }
}

void MergedInserts::takeBack(Changes& changes) {
  if (!sorted_) {
    std::sort(entries_.begin(), entries_.end(), byID);
    sorted_ = true;
  }
  for (Change& change : changes) {
    if (change.kind != ChangeMark::Kind::insert) continue;
    auto it = std::lower_bound(entries_.begin(), entries_.end(), Entry{change.id, nullptr}, byID);
    if (it != entries_.end() && it->id == change.id && it->unsaved && !it->values) it->values = std::move(change.values);
  }
}

void MergedInserts::handOnUnsaved(Changes& changes) {
  if (unsaved_ == 0) return;
  changes.reserve(changes.size() + unsaved_);
  for (Entry& entry : entries_) {
    if (!entry.unsaved) continue;
    entry.unsaved = false;
    changes.push_back(Change{ChangeMark::Kind::insert, entry.id,
                             entry.unreported ? entry.values : std::move(entry.values)});
  }
  unsaved_ = 0;
  releaseIfEmpty();
}

void MergedInserts::clearUnsaved() {
  if (unsaved_ == 0) return;
  for (Entry& entry : entries_) {
    if (!entry.unsaved) continue;
    entry.unsaved = false;
    if (!entry.unreported) entry.values.reset();
  }
  unsaved_ = 0;
  releaseIfEmpty();
}

void MergedInserts::clearUnreported() {
  if (unreported_ == 0) return;
  for (Entry& entry : entries_) {
    if (!entry.unreported) continue;
    entry.unreported = false;
    if (!entry.unsaved) entry.values.reset();
  }
  unreported_ = 0;
  releaseIfEmpty();
}

void MergedInserts::forget(Entry& entry) {
  unsaved_ -= entry.unsaved;
  unreported_ -= entry.unreported;
  entry.unsaved = entry.unreported = false;
  entry.values.reset();
}

void MergedInserts::releaseIfEmpty() {
  // Entries done with stay in place until none is left; then the room goes
  // back to the pool for the next large save.
  if (unsaved_ == 0 && unreported_ == 0) {
    entries_ = {};
    sorted_ = true;
  }
}

}  // namespace vessora::store
