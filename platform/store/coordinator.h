#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/base/thread_annotations.h"
#include "platform/store/change_set.h"
#include "platform/store/model.h"
#include "platform/store/object.h"

namespace vessora::store {

class SqliteStore;
struct FetchPlan;
struct Row;

// Owns the model and the one store file. Only root contexts talk to it; every
// call is safe from any thread.
class Coordinator {
 public:
  // Fails with `StoreError::invalidModel` when the model cannot describe a store.
  static Result<std::shared_ptr<Coordinator>> make(Model model);
  ~Coordinator();

  const Model& model() const { return *model_; }

  // Opens the store file, laying it out or migrating it to the model as
  // needed. A file that would need more than adding entities or attributes
  // fails with `incompatibleModel` and is left as it was.
  Result<Void> addStore(const std::filesystem::path& file);
  // The file added, absent before.
  std::optional<std::filesystem::path> storeFile() const;
  // For the last save of a run; see SqliteStore::foldWholeLog.
  void foldWholeLog();

  // An object that belongs to no context: its values can be read and changed
  // but are never saved. Null for an unknown entity.
  std::shared_ptr<Object> makeDetachedObject(std::string_view entityName) const;
  template <typename T>
  std::shared_ptr<T> makeDetachedObject() const {
    return std::dynamic_pointer_cast<T>(makeDetachedObject(T::entityName));
  }

 private:
  friend class Context;

  explicit Coordinator(std::shared_ptr<const Model> model);
  std::shared_ptr<Object> instantiate(ObjectID id, std::weak_ptr<Context> context,
                                      ValueList::Ref values) const;
  // A new record's object, with a copy of the entity's defaults of its own
  // made in the object's own block: an insert is written to at once, and
  // sharing the defaults until then would only add a copy per record.
  std::shared_ptr<Object> instantiateNew(ObjectID id, std::weak_ptr<Context> context) const;
  // Shared by every detached object of the entity until it is first written.
  const ValueList::Ref& defaults(int entity) const { return defaults_[entity]; }
  // Indexes of the entity's attributes that must have a value to be saved.
  const std::vector<int>& requiredAttributes(int entity) const { return required_[entity]; }
  std::int64_t nextKey() { return nextKey_.fetch_add(1); }
  Result<std::vector<Row>> select(const FetchPlan& plan, bool applyLimit);
  Result<Void> write(const Changes& changes);
  // See SqliteStore::foldLog.
  void foldLog();

  std::shared_ptr<const Model> model_;
  std::vector<ValueList::Ref> defaults_;
  std::vector<std::vector<int>> required_;
  mutable Mutex mutex_;
  std::unique_ptr<SqliteStore> store_ VESSORA_GUARDED_BY(mutex_);
  std::filesystem::path file_ VESSORA_GUARDED_BY(mutex_);
  // One sequence for every coordinator of the process: a record's key is
  // its identity in the file, and two coordinators over one file, each
  // counting on from the largest key it found, would hand out the same keys,
  // so that whichever saved second found its records' places taken.
  static inline std::atomic<std::int64_t> nextKey_{1};
};

}  // namespace vessora::store
