#include "platform/store/context.h"

#include <algorithm>

#include "platform/dispatch/notification_center.h"
#include "platform/dispatch/queue.h"
#include "platform/store/coordinator.h"
#include "platform/store/error.h"
#include "platform/store/fetch_plan.h"

namespace vessora::store {
namespace {

ObjectSet objects(const std::map<ObjectID, std::shared_ptr<Object>>& set) {
  ObjectSet result;
  result.reserve(set.size());
  for (const auto& [id, object] : set) result.push_back(object);
  return result;
}

}  // namespace

std::shared_ptr<Context> Context::make(ConcurrencyType type) { return std::shared_ptr<Context>(new Context(type)); }

Context::Context(ConcurrencyType type) : type_(type) {
  if (type == ConcurrencyType::mainQueue) {
    queue_ = &dispatch::Queue::main();
  } else {
    ownQueue_ = dispatch::Queue::serial("store.context");
    queue_ = ownQueue_.get();
  }
}

Context::~Context() = default;

void Context::setPersistentStoreCoordinator(std::shared_ptr<Coordinator> coordinator) {
  coordinator_ = std::move(coordinator);
}

void Context::setParent(std::shared_ptr<Context> parent) {
  coordinator_ = parent->coordinator_;
  parent_ = std::move(parent);
}

void Context::perform(std::function<void()> work) { queue_->async(std::move(work)); }

void Context::performAndWait(std::function<void()> work) { queue_->sync(std::move(work)); }

std::shared_ptr<Object> Context::registeredLocked(const ObjectID& id) const {
  auto it = registry_.find(id);
  return it == registry_.end() ? nullptr : it->second.lock();
}

void Context::registerLocked(const std::shared_ptr<Object>& object) {
  registry_.insert_or_assign(registry_.end(), object->objectID(), object);
  if (registry_.size() >= pruneAt_) {
    std::erase_if(registry_, [](const auto& entry) { return entry.second.expired(); });
    pruneAt_ = std::max<std::size_t>(64, registry_.size() * 2);
  }
}

std::shared_ptr<Object> Context::insert(std::string_view entityName) {
  if (!coordinator_) return nullptr;
  const int entity = coordinator_->model().entityIndex(entityName);
  if (entity < 0) return nullptr;
  auto object = coordinator_->instantiate(ObjectID{entity, coordinator_->nextKey()}, weak_from_this(),
                                          coordinator_->defaults(entity));
  std::lock_guard lock(mutex_);
  registerLocked(object);
  unsaved_.recordInsert(object);
  unreported_.recordInsert(object);
  object->unsettledInsert_ = true;
  return object;
}

void Context::deleteObject(const std::shared_ptr<Object>& object) {
  if (!object || object->managedObjectContext().get() != this) return;
  std::lock_guard lock(mutex_);
  if (registeredLocked(object->objectID()) != object) return;
  registry_.erase(object->objectID());
  unsaved_.recordDelete(object);
  unreported_.recordDelete(object);
  object->unsettledInsert_ = false;
}

void Context::objectDidChange(const std::shared_ptr<Object>& object) {
  std::lock_guard lock(mutex_);
  if (object->unsettledInsert_) return;
  // A deleted object's values may still be written; that is no change to save.
  if (registeredLocked(object->objectID()) != object) return;
  unsaved_.recordUpdate(object);
  unreported_.recordUpdate(object);
}

bool Context::hasChanges() const {
  std::lock_guard lock(mutex_);
  return !unsaved_.empty();
}

void Context::collectChanges(int entity, Overlay& overlay) const {
  std::lock_guard lock(mutex_);
  auto add = [&](const auto& set, bool deleted) {
    for (auto it = set.lower_bound(ObjectID{entity, 0}); it != set.end() && it->first.entity == entity; ++it) {
      overlay[it->first.key] = deleted ? std::nullopt : std::optional(it->second->values());
    }
  };
  add(unsaved_.inserted, false);
  add(unsaved_.updated, false);
  add(unsaved_.deleted, true);
}

Result<ObjectSet> Context::fetch(const FetchRequest& request) {
  if (!coordinator_) return StoreError{StoreError::Kind::noStore, "fetch " + request.entityName};
  auto plan = FetchPlan::make(coordinator_->model(), request);
  if (!plan) return plan.error();

  std::vector<const Context*> chain;
  for (const Context* context = this; context != nullptr; context = context->parent_.get()) chain.push_back(context);
  Overlay overlay;
  // Nearer contexts win, so the root's changes go in first.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) (*it)->collectChanges(plan->entity, overlay);

  auto rows = coordinator_->select(*plan, overlay.empty());
  if (!rows) return rows.error();
  std::vector<Row>& found = rows.value();
  if (!overlay.empty()) {
    std::erase_if(found, [&](const Row& row) { return overlay.contains(row.key); });
    for (auto& [key, values] : overlay) {
      if (values && plan->matches(*values)) found.push_back(Row{key, std::move(*values)});
    }
    std::sort(found.begin(), found.end(), [&](const Row& a, const Row& b) { return plan->before(a, b); });
    if (plan->limit && found.size() > *plan->limit) found.resize(*plan->limit);
  }

  ObjectSet result;
  result.reserve(found.size());
  std::lock_guard lock(mutex_);
  for (Row& row : found) {
    const ObjectID id{plan->entity, row.key};
    auto object = registeredLocked(id);
    if (!object) {
      object = coordinator_->instantiate(id, weak_from_this(), std::move(row.values));
      registerLocked(object);
    }
    result.push_back(std::move(object));
  }
  return result;
}

Result<Void> Context::save() {
  processPendingChanges();
  if (!coordinator_) return StoreError{StoreError::Kind::noStore, "save"};
  std::unique_lock lock(mutex_);
  if (unsaved_.empty()) return Void{};

  for (const auto* set : {&unsaved_.inserted, &unsaved_.updated}) {
    for (const auto& [id, object] : *set) {
      if (const Attribute* missing = object->missingRequiredValue()) {
        return StoreError{StoreError::Kind::validation, object->entity().name + "." + missing->name + " has no value"};
      }
    }
  }
  if (!parent_) {
    auto written = coordinator_->write(unsaved_);
    if (written) unsaved_ = {};
    return written;
  }
  std::vector<Change> changes;
  changes.reserve(unsaved_.inserted.size() + unsaved_.updated.size() + unsaved_.deleted.size());
  auto take = [&](const auto& set, Change::Kind kind) {
    for (const auto& [id, object] : set) changes.push_back(Change{kind, id, object->values()});
  };
  take(unsaved_.inserted, Change::Kind::insert);
  take(unsaved_.updated, Change::Kind::update);
  take(unsaved_.deleted, Change::Kind::remove);
  unsaved_ = {};
  lock.unlock();
  parent_->merge(std::move(changes));
  return Void{};
}

void Context::merge(std::vector<Change> changes) {
  {
    std::lock_guard lock(mutex_);
    for (Change& change : changes) {
      auto object = registeredLocked(change.id);
      if (object) {
        object->replaceValues(std::move(change.values));
      } else {
        object = coordinator_->instantiate(change.id, weak_from_this(), std::move(change.values));
        if (change.kind != Change::Kind::remove) registerLocked(object);
      }
      switch (change.kind) {
        case Change::Kind::insert:
          unsaved_.recordInsert(object);
          unreported_.recordInsert(object);
          object->unsettledInsert_ = true;
          break;
        case Change::Kind::update:
          unsaved_.recordUpdate(object);
          unreported_.recordUpdate(object);
          break;
        case Change::Kind::remove:
          registry_.erase(change.id);
          unsaved_.recordDelete(object);
          unreported_.recordDelete(object);
          object->unsettledInsert_ = false;
          break;
      }
    }
  }
  schedulePendingChanges();
}

void Context::schedulePendingChanges() {
  if (queue_->isCurrent()) {
    processPendingChanges();
    return;
  }
  queue_->async([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->processPendingChanges();
  });
}

void Context::processPendingChanges() {
  ChangeSet changes;
  {
    std::lock_guard lock(mutex_);
    if (unreported_.empty()) return;
    std::swap(changes, unreported_);
    for (const auto& [id, object] : changes.inserted) object->unsettledInsert_ = false;
  }
  dispatch::UserInfo info;
  if (!changes.inserted.empty()) info[kInsertedObjectsKey] = objects(changes.inserted);
  if (!changes.updated.empty()) info[kUpdatedObjectsKey] = objects(changes.updated);
  if (!changes.deleted.empty()) info[kDeletedObjectsKey] = objects(changes.deleted);
  dispatch::NotificationCenter::defaultCenter().post(kObjectsDidChangeNotification, shared_from_this(),
                                                     std::move(info));
}

}  // namespace vessora::store
