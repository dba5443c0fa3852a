/*
 * Turns a checked model into per-entity defaults and required-attribute lists, builds objects from
 * them, and passes fetches and saves on to one SQLite store. The lists are filled in the
 * constructor and indexed by the entity's position in the model. The store and its path are
 * touched only under the mutex. Until a store has been added, fetches and saves fail with
 * `noStore`, while folding the log does nothing.
 */
#include "platform/store/coordinator.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/base/thread_annotations.h"
#include "platform/store/change_set.h"
#include "platform/store/error.h"
#include "platform/store/fetch_plan.h"
#include "platform/store/object_pool.h"
#include "platform/store/sqlite_store.h"

namespace vessora::store {

Result<std::shared_ptr<Coordinator>> Coordinator::make(Model model) {
  if (auto problem = model.problem()) return StoreError{StoreError::Kind::invalidModel, *problem};
  static std::atomic<std::uint32_t> lastSerial{0};
  // `fetch_add` returns the old count, so the first entity of the process gets serial 1 and 0
  // stays free to mean untaken. This has to happen before the model becomes const on the next
  // line. Relaxed order is enough, as only the numbers' uniqueness matters.
  for (Entity& entity : model.entities) entity.serial = lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  return std::shared_ptr<Coordinator>(new Coordinator(std::make_shared<const Model>(std::move(model))));
}

Coordinator::Coordinator(std::shared_ptr<const Model> model) : model_(std::move(model)) {
  for (const Entity& entity : model_->entities) {
    std::vector<Value> values;
    values.reserve(entity.attributes.size());
    std::vector<int>& required = required_.emplace_back();
    for (const Attribute& attribute : entity.attributes) {
      // The size before the push is this attribute's index: with an optional first attribute and a
      // required second, the list becomes {1}.
      if (!attribute.optional) required.push_back(static_cast<int>(values.size()));
      values.push_back(attribute.defaultValue);
    }
    defaults_.push_back(ValueList::make(std::move(values)));
  }
}

Coordinator::~Coordinator() = default;

// The members are set last, so a failed open or key lookup leaves the coordinator without a store
// and the call can be repeated.
Result<Void> Coordinator::addStore(const std::filesystem::path& file) {
  MutexLock lock(mutex_);
  if (store_) return StoreError{StoreError::Kind::io, "a store is already open"};
  auto opened = SqliteStore::open(file, model_);
  if (!opened) return opened.error();
  auto largest = (*opened.value()).largestKey();
  if (!largest) return largest.error();
  // Keys handed out before the store was added, or by another coordinator,
  // must not collide with stored ones.
  std::int64_t next = nextKey_.load();
  // A failed exchange reloads `next`, so the loop ends once another thread has raised the key far
  // enough. With a largest stored key of 41, a next key of 1 becomes 42, while 50 stays.
  while (next <= *largest && !nextKey_.compare_exchange_weak(next, *largest + 1)) {
  }
  store_ = std::move(opened.value());
  file_ = file;
  return Void{};
}

std::optional<std::filesystem::path> Coordinator::storeFile() const {
  MutexLock lock(mutex_);
  if (!store_) return std::nullopt;
  return file_;
}

namespace {

std::shared_ptr<Object> blankObject(const Entity& entity, ValueRoom* room) {
  const ObjectAllocator<Object> allocator(room);
  return entity.makeObject ? entity.makeObject(allocator) : std::allocate_shared<Object>(allocator);
}

}  // namespace

std::shared_ptr<Object> Coordinator::instantiate(ObjectID id, std::weak_ptr<Context> context,
                                                 ValueList::Ref values) const {
  const Entity& entity = model_->entities[id.entity];
  auto object = blankObject(entity, nullptr);
  // The entity pointer shares ownership of the whole model, so an object may outlive its
  // coordinator.
  object->attach(std::shared_ptr<const Entity>(model_, &entity), id, std::move(context), std::move(values));
  return object;
}

std::shared_ptr<Object> Coordinator::instantiateNew(ObjectID id, std::weak_ptr<Context> context) const {
  const Entity& entity = model_->entities[id.entity];
  const ValueList& defaults = *defaults_[id.entity];
  ValueRoom room{defaults.size()};
  // The object must be allocated before `room.memory` is read, because the allocation is what can
  // fill it in.
  auto object = blankObject(entity, &room);
  // A class made without the allocator it was handed has no room for them.
  auto values = room.memory != nullptr ? ValueList::makeIn(room.memory, room.block, defaults.span())
                                       : ValueList::make(defaults.span());
  object->attach(std::shared_ptr<const Entity>(model_, &entity), id, std::move(context), std::move(values));
  return object;
}

std::shared_ptr<Object> Coordinator::makeDetachedObject(std::string_view entityName) const {
  const int entity = model_->entityIndex(entityName);
  if (entity < 0) return nullptr;
  // Key 0 marks no stored record, as the shared sequence starts at 1.
  return instantiate(ObjectID{entity, 0}, {}, defaults(entity));
}

Result<std::vector<Row>> Coordinator::select(const FetchPlan& plan, bool applyLimit) {
  MutexLock lock(mutex_);
  if (!store_) return StoreError{StoreError::Kind::noStore, "fetch " + model_->entities[plan.entity].name};
  return store_->select(plan, applyLimit);
}

Result<Void> Coordinator::write(const Changes& changes) {
  MutexLock lock(mutex_);
  if (!store_) return StoreError{StoreError::Kind::noStore, "save"};
  return store_->write(changes);
}

void Coordinator::foldLog() {
  MutexLock lock(mutex_);
  if (store_) store_->foldLog();
}

void Coordinator::foldWholeLog() {
  MutexLock lock(mutex_);
  if (store_) store_->foldWholeLog();
}

}  // namespace vessora::store
