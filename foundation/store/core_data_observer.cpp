/*
 * Turns a context's change notices into calls on registered callbacks. Creation subscribes to the
 * notification center and destruction unsubscribes; in between, each accepted notice has its
 * objects sorted into four groups in a fixed order. The `changed` callback gets the whole list
 * first, then the actions, kept by object ID, get at most one call each.
 */
#include "foundation/store/core_data_observer.h"

#include <any>
#include <set>

#include "platform/store/context.h"

namespace vessora {
namespace {

// A missing entry, or one of another type, counts as empty.
const store::ObjectSet& objectsFor(const dispatch::UserInfo& info, const char* key) {
  // Static, so the returned reference stays valid after the call.
  static const store::ObjectSet kNone;
  auto it = info.find(key);
  if (it == info.end()) return kNone;
  const auto* objects = std::any_cast<store::ObjectSet>(&it->second);
  return objects != nullptr ? *objects : kNone;
}

}  // namespace

std::shared_ptr<CoreDataObserver> CoreDataObserver::make(std::shared_ptr<store::Context> context) {
  std::shared_ptr<CoreDataObserver> observer(new CoreDataObserver(std::move(context)));
  // Subscribing waits until a shared_ptr owns the observer, since the weak capture needs one. A
  // strong capture would let the subscription keep the observer alive, and the destructor that
  // ends it would not run.
  observer->notificationObserver_ = dispatch::NotificationCenter::defaultCenter().addObserver(
      store::kObjectsDidChangeNotification, observer->context_.get(), nullptr,
      [weak = std::weak_ptr<CoreDataObserver>(observer)](const dispatch::Notification& notification) {
        if (auto self = weak.lock()) self->handle(notification);
      });
  return observer;
}

CoreDataObserver::~CoreDataObserver() {
  dispatch::NotificationCenter::defaultCenter().removeObserver(notificationObserver_);
}

void CoreDataObserver::observe(const std::shared_ptr<store::Object>& object, State state, Completion completion) {
  actions_[object->objectID()].push_back(Action{state, std::move(completion)});
}

void CoreDataObserver::remove(const std::shared_ptr<store::Object>& object, State state) {
  auto it = actions_.find(object->objectID());
  if (it == actions_.end()) return;
  if (state == State::all) {
    actions_.erase(it);
    return;
  }
  // For `updated` (2), an action on all kinds (15) goes, since 15 & 2 is 2; one on inserted or
  // deleted (5) stays, since 5 & 2 is 0.
  std::erase_if(it->second, [&](const Action& action) { return action.state.contains(state); });
}

void CoreDataObserver::removeAll() { actions_.clear(); }

void CoreDataObserver::handle(const dispatch::Notification& notification) {
  if (!enabled) return;
  if (notification.object.get() != context_.get()) return;

  struct Group {
    const store::ObjectSet& objects;
    ChangeType::Kind kind;
    State state;
  };
  // This order sets the sequence in `changes` and decides which kind an action hears when several
  // match.
  const Group groups[] = {
      {objectsFor(notification.userInfo, store::kInsertedObjectsKey), ChangeType::Kind::inserted, State::inserted},
      {objectsFor(notification.userInfo, store::kUpdatedObjectsKey), ChangeType::Kind::updated, State::updated},
      {objectsFor(notification.userInfo, store::kDeletedObjectsKey), ChangeType::Kind::deleted, State::deleted},
      {objectsFor(notification.userInfo, store::kRefreshedObjectsKey), ChangeType::Kind::refreshed, State::refreshed},
  };

  if (changed) {
    std::vector<ChangeType> changes;
    for (const Group& group : groups) {
      for (const auto& object : group.objects) changes.push_back(ChangeType{group.kind, object});
    }
    changed(notification, changes);
  }
  // Checked after `changed` has run, so actions it registers still hear this notice.
  if (actions_.empty()) return;

  std::set<store::ObjectID> seen;
  for (const Group& candidates : groups) {
    for (const auto& object : candidates.objects) {
      // An object in several sets is handled once, at the first group holding it.
      if (!seen.insert(object->objectID()).second) continue;
      auto it = actions_.find(object->objectID());
      if (it == actions_.end()) continue;
      // A copy, so a completion may register or remove actions.
      const std::vector<Action> actions = it->second;
      for (const Action& action : actions) {
        // An action on updated or deleted, with the object in both sets, hears updated and stops
        // there.
        for (const Group& group : groups) {
          if (!action.state.contains(group.state)) continue;
          const bool present = std::any_of(group.objects.begin(), group.objects.end(),
                                           [&](const auto& o) { return o->objectID() == object->objectID(); });
          if (present) {
            action.completionBlock(object, group.state);
            break;
          }
        }
      }
    }
  }
}

}  // namespace vessora
