#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "platform/store/change_set.h"
#include "platform/store/object.h"
#include "platform/store/object_pool.h"

namespace vessora::store {

// Records a child's save inserted into a context that no object of the
// context stands for yet. A save passes every record through each context
// above the one that made it, and there it is mostly only handed on: an
// object for it is made when something asks for one (a fetch, a change
// notice somebody listens to, a later change of the record), from the values
// kept here. Each entry stays until it has been both saved and reported, or
// an object takes it over. Every call is made under the context's lock.
class MergedInserts {
 public:
  struct Entry {
    ObjectID id;
    ValueList::Ref values;
    // Still to be handed on by a save, and still to be told in a notice.
    bool unsaved = false;
    bool unreported = false;
  };

  void reserve(std::size_t count) { entries_.reserve(entries_.size() + count); }
  void add(const ObjectID& id, ValueList::Ref values);
  bool hasUnsaved() const { return unsaved_ > 0; }
  bool hasUnreported() const { return unreported_ > 0; }

  // Removes the entry of `id`, if there is one, for an object to stand for it.
  std::optional<Entry> take(const ObjectID& id);
  // Removes every entry still to be reported and returns them.
  std::vector<Entry> takeUnreported();

  // Calls `visit(id, values)` for each entry still to be saved.
  template <typename Visit>
  void forEachUnsaved(Visit&& visit) const {
    for (const Entry& entry : entries_) {
      if (entry.unsaved) visit(entry.id, *entry.values);
    }
  }
  // Appends an insert for each entry still to be saved, in no particular
  // order, for a save that may still fail: values no notice still needs are
  // lent rather than shared, and stay lent until `takeBack` or a clear.
  void lendUnsaved(Changes& changes);
  // Gives the values `lendUnsaved` lent back to their entries, from the
  // changes it appended to, after a failed save.
  void takeBack(Changes& changes);
  // The same for a save that cannot fail any more, which leaves the entries
  // saved: values no notice still needs are handed on rather than shared.
  void handOnUnsaved(Changes& changes);

  void clearUnsaved();
  void clearUnreported();

 private:
  void forget(Entry& entry);
  void releaseIfEmpty();

  // Mostly in ID order, as saves hand inserts on; `take` sorts when not.
  std::vector<Entry, PoolAllocator<Entry>> entries_;
  std::size_t unsaved_ = 0;
  std::size_t unreported_ = 0;
  bool sorted_ = true;
};

}  // namespace vessora::store
