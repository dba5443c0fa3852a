#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "platform/base/result.h"
#include "platform/base/thread_annotations.h"
#include "platform/store/change_set.h"
#include "platform/store/fetch_request.h"
#include "platform/store/merged_inserts.h"
#include "platform/store/object.h"
#include "platform/store/object_registry.h"

namespace vessora::dispatch {
class Queue;
}

namespace vessora::store {

class Coordinator;

enum class ConcurrencyType { privateQueue, mainQueue };

// Posted on a context's own queue with the context as object whenever its
// objects changed: at each save for changes made in it, and after a child's
// save merged changes into it. User info holds an ObjectSet under each key
// whose set is not empty; a save that inserts two records posts one notice
// with both under `kInsertedObjectsKey`.
inline constexpr const char* kObjectsDidChangeNotification = "ObjectsDidChange";
inline constexpr const char* kInsertedObjectsKey = "inserted";
inline constexpr const char* kUpdatedObjectsKey = "updated";
inline constexpr const char* kDeletedObjectsKey = "deleted";
inline constexpr const char* kRefreshedObjectsKey = "refreshed";

// A scratch pad of objects over its parent context, or over the coordinator
// for a root context. Saving pushes its changes one level up: into the
// parent, or for a root into the store file. A fetch sees the store as
// changed by every unsaved change of this context and its ancestors.
//
// Work that must keep the context's order goes through `perform` and
// `performAndWait`, which run on the context's own serial queue (the main
// queue for a main-queue context). The state itself is guarded, so reads,
// writes, fetches and saves are safe from any thread.
class Context : public std::enable_shared_from_this<Context> {
 public:
  static std::shared_ptr<Context> make(ConcurrencyType type);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  ConcurrencyType concurrencyType() const { return type_; }

  // Exactly one of these is called, once, before the context is used.
  void setPersistentStoreCoordinator(std::shared_ptr<Coordinator> coordinator);
  void setParent(std::shared_ptr<Context> parent);
  const std::shared_ptr<Context>& parent() const { return parent_; }

  void perform(std::function<void()> work);
  // Runs inline when already on the context's queue.
  void performAndWait(std::function<void()> work);

  // A new object of the entity with its attributes' defaults; null for an
  // unknown entity or a context without a coordinator.
  std::shared_ptr<Object> insert(std::string_view entityName);
  template <typename T>
  std::shared_ptr<T> insert() {
    // Hands the one reference on rather than taking a second: a count
    // shared with the context's change list, changed twice per record.
    auto object = insert(T::entityName);
    if (!object) return nullptr;
    // The entity's own class, as it mostly is, needs no search of the
    // class's bases.
    auto* typed = typeid(*object) == typeid(T) ? static_cast<T*>(object.get()) : dynamic_cast<T*>(object.get());
    return typed != nullptr ? std::shared_ptr<T>(std::move(object), typed) : nullptr;
  }
  // Ignores objects of other contexts and objects already deleted.
  void deleteObject(const std::shared_ptr<Object>& object);

  Result<ObjectSet> fetch(const FetchRequest& request);

  bool hasChanges() const;
  // Fails without changing anything when a required attribute has no value
  // or the store file cannot be written; the changes stay in the context.
  Result<Void> save();
  // Posts the change notice for changes not yet reported.
  void processPendingChanges();
  // Lets go of the oldest records of `entityName` inserted here and not yet
  // saved, all but the newest `keep` of them, as if they had never been
  // made; returns how many went. What a store that cannot write holds back
  // stays within a bound this way, while its other changes wait whole.
  std::size_t discardOldestUnsavedInserts(std::string_view entityName, std::size_t keep);
  // How many records of `entityName` were inserted here and not yet saved.
  std::size_t unsavedInsertCount(std::string_view entityName) const;

 private:
  friend class Object;
  using Overlay = std::map<std::int64_t, std::optional<std::vector<Value>>>;

  explicit Context(ConcurrencyType type);
  void objectDidChange(Object& object);
  void merge(Changes changes);
  // The object that takes over the merged insert of `id`, or null when there
  // is none.
  std::shared_ptr<Object> objectForMerged(const ObjectID& id) VESSORA_REQUIRES(mutex_);
  std::shared_ptr<Object> objectForMerged(MergedInserts::Entry entry) VESSORA_REQUIRES(mutex_);
  void forgetSaved() VESSORA_REQUIRES(mutex_);
  // Whether `object` stands for its record here, rather than having been
  // deleted or replaced.
  bool holds(const Object& object) const VESSORA_REQUIRES(mutex_);
  // Registers the new objects only the change list knows of.
  void registerNewObjects() VESSORA_REQUIRES(mutex_);
  // Lets go of an object the change sets held: one nobody else holds goes,
  // and its entry with it, and a new one somebody still holds is registered.
  static void letGo(std::shared_ptr<Object>&& object, ObjectRegistry& registry);
  void collectChanges(int entity, Overlay& overlay) const;
  void schedulePendingChanges();

  const ConcurrencyType type_;
  std::shared_ptr<dispatch::Queue> ownQueue_;
  dispatch::Queue* queue_;
  std::shared_ptr<Coordinator> coordinator_;
  std::shared_ptr<Context> parent_;

  mutable Mutex mutex_;
  // Objects are held here weakly; changed ones are held by the change sets.
  ObjectRegistry registry_ VESSORA_GUARDED_BY(mutex_);
  ChangeSets changes_ VESSORA_GUARDED_BY(mutex_);
  // Changes of both sets that no object stands for yet.
  MergedInserts merged_ VESSORA_GUARDED_BY(mutex_);
};

}  // namespace vessora::store
