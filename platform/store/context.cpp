#include "platform/store/context.h"

#include <algorithm>

#include "platform/base/thread_annotations.h"
#include "platform/dispatch/notification_center.h"
#include "platform/dispatch/queue.h"
#include "platform/store/coordinator.h"
#include "platform/store/error.h"
#include "platform/store/fetch_plan.h"

namespace vessora::store {
namespace {

using Kind = ChangeMark::Kind;

// The first of the entity's `required` attributes without a value, or null.
// Most entities have none, and a large save asks once per record.
const Attribute* missingRequiredValue(const Entity& entity, const std::vector<int>& required, const ValueList& values) {
  for (const int i : required) {
    if (!values.has(static_cast<std::size_t>(i))) return &entity.attributes[static_cast<std::size_t>(i)];
  }
  return nullptr;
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

std::shared_ptr<Object> Context::insert(std::string_view entityName) {
  if (!coordinator_) return nullptr;
  const int entity = coordinator_->model().entityIndex(entityName);
  if (entity < 0) return nullptr;
  auto object = coordinator_->instantiateNew(ObjectID{entity, coordinator_->nextKey()}, weak_from_this());
  MutexLock lock(mutex_);
  // The change list holds a new object until its save, and most are let go
  // of by then: it is registered only when something asks for it by ID, or
  // when it outlives its place in the list.
  object->unregistered_ = true;
  changes_.recordInsert(object);
  return object;
}

bool Context::holds(const Object& object) const {
  // A new object stops being unregistered when it is deleted.
  if (object.unregistered_) return true;
  return registry_.find(object.objectID()).get() == &object;
}

void Context::registerNewObjects() {
  ObjectRegistry* registry = &registry_;  // the callback runs here, under the lock
  changes_.forEachListed([registry](const std::shared_ptr<Object>& object) {
    if (!object->unregistered_) return;
    object->unregistered_ = false;
    registry->insert(object);
  });
}

void Context::letGo(std::shared_ptr<Object>&& held, ObjectRegistry& registry) {
  std::shared_ptr<Object> object = std::move(held);
  if (object->unregistered_) {
    object->unregistered_ = false;
    if (object.use_count() > 1) registry.insert(object);
    return;
  }
  // An object someone else still holds is not released here; one let go of
  // elsewhere meanwhile waits for the registry's next rebuild.
  const ObjectID id = object->objectID();
  const bool last = object.use_count() == 1;
  object.reset();
  if (last) registry.eraseIfGone(id);
}

void Context::deleteObject(const std::shared_ptr<Object>& object) {
  if (!object || object->managedObjectContext().get() != this) return;
  MutexLock lock(mutex_);
  if (!holds(*object)) return;
  if (object->unregistered_) {
    object->unregistered_ = false;
  } else {
    registry_.erase(object->objectID());
  }
  changes_.recordDelete(object);
}

void Context::objectDidChange(Object& object) {
  MutexLock lock(mutex_);
  // An insert neither saved nor reported yet already carries its latest values.
  if (object.unreportedMark_.kind() == Kind::insert) return;
  // A new object the registry does not know yet is in the change list.
  if (object.unregistered_) {
    changes_.recordListedUpdate(object);
    return;
  }
  // A deleted object's values may still be written; that is no change to save.
  auto held = registry_.find(object.objectID());
  if (held.get() != &object) return;
  changes_.recordUpdate(held);
}

bool Context::hasChanges() const {
  MutexLock lock(mutex_);
  return !changes_.empty(ChangeSets::unsaved) || merged_.hasUnsaved();
}

void Context::collectChanges(int entity, Overlay& overlay) const {
  MutexLock lock(mutex_);
  changes_.forEachUnsaved([&](Kind kind, const Object& object) {
    if (object.objectID().entity != entity) return;
    overlay[object.objectID().key] = kind == Kind::remove ? std::nullopt : std::optional(object.values());
  });
  merged_.forEachUnsaved([&](const ObjectID& id, const ValueList& values) {
    if (id.entity == entity) overlay[id.key] = values.toVector();
  });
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
  MutexLock lock(mutex_);
  registerNewObjects();
  for (Row& row : found) {
    const ObjectID id{plan->entity, row.key};
    auto object = registry_.find(id);
    if (!object) object = objectForMerged(id);
    if (!object) {
      object = coordinator_->instantiate(id, weak_from_this(),
                                         ValueList::make(std::move(row.values)));
      registry_.insert(object);
    }
    result.push_back(std::move(object));
  }
  return result;
}

Result<Void> Context::save() {
  processPendingChanges();
  if (!coordinator_) return StoreError{StoreError::Kind::noStore, "save"};
  UniqueMutexLock lock(mutex_);
  if (changes_.empty(ChangeSets::unsaved) && !merged_.hasUnsaved()) return Void{};

  Changes changes;
  changes_.appendChanges(changes);
  for (const Change& change : changes) {
    if (change.kind == Kind::remove) break;
    const std::vector<int>& required = coordinator_->requiredAttributes(change.id.entity);
    if (required.empty()) continue;
    const Entity& entity = coordinator_->model().entities[change.id.entity];
    if (const Attribute* missing = missingRequiredValue(entity, required, *change.values)) {
      return StoreError{StoreError::Kind::validation, entity.name + "." + missing->name + " has no value"};
    }
  }
  // Merged inserts passed this check in the child that made them, and their
  // values cannot have changed since.
  if (!parent_) {
    merged_.lendUnsaved(changes);
    sortChanges(changes);
    auto written = coordinator_->write(changes);
    if (!written) {
      merged_.takeBack(changes);
      return written;
    }
    forgetSaved();
    // After the context's lock is let go: a save merging into this context
    // meanwhile need not wait for the fold.
    lock.unlock();
    coordinator_->foldLog();
    return written;
  }
  merged_.handOnUnsaved(changes);
  sortChanges(changes);
  forgetSaved();
  lock.unlock();
  parent_->merge(std::move(changes));
  return Void{};
}

void Context::forgetSaved() {
  // Saved objects that nobody else holds go as the set lets go of them; a
  // save is the one point where their entries are known, and dropping them
  // gives the memory back to the next save instead of keeping it until the
  // registry is rebuilt.
  ObjectRegistry* registry = &registry_;  // the callback runs here, under the lock
  changes_.clear(ChangeSets::unsaved, [registry](std::shared_ptr<Object>&& object) { letGo(std::move(object), *registry); });
  merged_.clearUnsaved();
  registry_.shrink();
}

std::shared_ptr<Object> Context::objectForMerged(const ObjectID& id) {
  auto entry = merged_.take(id);
  return entry ? objectForMerged(std::move(*entry)) : nullptr;
}

std::shared_ptr<Object> Context::objectForMerged(MergedInserts::Entry entry) {
  auto object = coordinator_->instantiate(entry.id, weak_from_this(), std::move(entry.values));
  registry_.insert(object);
  if (entry.unsaved) changes_.recordInsert(object, ChangeSets::unsaved);
  if (entry.unreported) changes_.recordInsert(object, ChangeSets::unreported);
  return object;
}

std::size_t Context::discardOldestUnsavedInserts(std::string_view entityName, std::size_t keep) {
  if (!coordinator_) return 0;
  const int entity = coordinator_->model().entityIndex(entityName);
  if (entity < 0) return 0;
  MutexLock lock(mutex_);
  // Keys are handed out in the order records are made, so the smallest are
  // the oldest. Most held-back inserts came from children and have no object
  // here; the others sit in the change list.
  std::vector<ObjectID> merged;
  merged_.forEachUnsaved([&](const ObjectID& id, const ValueList&) {
    if (id.entity == entity) merged.push_back(id);
  });
  std::vector<std::shared_ptr<Object>> made;
  changes_.forEachListed([&](const std::shared_ptr<Object>& object) {
    if (object->objectID().entity == entity && object->unsavedMark_.kind() == Kind::insert) made.push_back(object);
  });
  const std::size_t count = merged.size() + made.size();
  if (count <= keep) return 0;
  std::vector<ObjectID> ids = merged;
  for (const auto& object : made) ids.push_back(object->objectID());
  std::sort(ids.begin(), ids.end());
  const ObjectID newestDropped = ids[count - keep - 1];
  for (const ObjectID& id : merged) {
    if (id <= newestDropped) (void)merged_.take(id);
  }
  for (const auto& object : made) {
    if (newestDropped < object->objectID()) continue;
    if (object->unregistered_) {
      object->unregistered_ = false;
    } else {
      registry_.erase(object->objectID());
    }
    // A deleted insert never happened.
    changes_.recordDelete(object);
  }
  return count - keep;
}

std::size_t Context::unsavedInsertCount(std::string_view entityName) const {
  if (!coordinator_) return 0;
  const int entity = coordinator_->model().entityIndex(entityName);
  std::size_t count = 0;
  MutexLock lock(mutex_);
  merged_.forEachUnsaved([&](const ObjectID& id, const ValueList&) { count += id.entity == entity; });
  changes_.forEachListed([&](const std::shared_ptr<Object>& object) {
    count += object->objectID().entity == entity && object->unsavedMark_.kind() == Kind::insert;
  });
  return count;
}

void Context::merge(Changes changes) {
  {
    MutexLock lock(mutex_);
    // Inserts come first, and stay without an object here until one is asked for.
    const auto inserts = static_cast<std::size_t>(
        std::find_if(changes.begin(), changes.end(), [](const Change& c) { return c.kind != Kind::insert; }) -
        changes.begin());
    merged_.reserve(inserts);
    // Updates and deletes find their objects by ID.
    if (inserts < changes.size()) registerNewObjects();
    registry_.reserve(changes.size() - inserts);
    changes_.reserve(changes.size() - inserts);
    for (Change& change : changes) {
      if (change.kind == Kind::insert) {
        merged_.add(change.id, std::move(change.values));
        continue;
      }
      auto object = registry_.find(change.id);
      if (!object) object = objectForMerged(change.id);
      if (object) {
        object->adopt(std::move(change.values));
      } else {
        object = coordinator_->instantiate(change.id, weak_from_this(), std::move(change.values));
        if (change.kind != Kind::remove) registry_.insert(object);
      }
      switch (change.kind) {
        case Kind::update:
          changes_.recordUpdate(object);
          break;
        case Kind::remove:
          registry_.erase(change.id);
          changes_.recordDelete(object);
          break;
        case Kind::insert:
        case Kind::none:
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
  // Most contexts' notices have nobody listening (a save's child, the root),
  // and sorting a large save's objects into sets for nobody is a good part
  // of that save.
  const bool observed = dispatch::NotificationCenter::defaultCenter().isObserved(kObjectsDidChangeNotification, this);
  std::array<ObjectSet, 3> sets;
  {
    MutexLock lock(mutex_);
    if (changes_.empty(ChangeSets::unreported) && !merged_.hasUnreported()) return;
    if (!observed) {
      ObjectRegistry* registry = &registry_;  // the callback runs here, under the lock
      changes_.clear(ChangeSets::unreported,
                     [registry](std::shared_ptr<Object>&& object) { letGo(std::move(object), *registry); });
      merged_.clearUnreported();
      return;
    }
    // A listener is handed objects, which it may ask for again by ID, so the
    // merged inserts get theirs now, and new ones are registered.
    for (MergedInserts::Entry& entry : merged_.takeUnreported()) objectForMerged(std::move(entry));
    registerNewObjects();
    sets = changes_.takeUnreported();
  }
  dispatch::UserInfo info;
  const char* const keys[] = {kInsertedObjectsKey, kUpdatedObjectsKey, kDeletedObjectsKey};
  for (int i = 0; i < 3; ++i) {
    if (!sets[i].empty()) info[keys[i]] = std::move(sets[i]);
  }
  dispatch::NotificationCenter::defaultCenter().post(kObjectsDidChangeNotification, shared_from_this(),
                                                     std::move(info));
}

}  // namespace vessora::store
