#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/dispatch/notification_center.h"
#include "platform/store/object.h"

namespace vessora {

namespace store {
class Context;
}

// Reports the object changes of one context: every change to `changed`, and
// changes of single objects to the actions registered for them. Delivery
// happens on the thread that posts the context's change notice (the main
// thread for the main context); use the observer from that thread only.
class CoreDataObserver {
 public:
  struct ChangeType {
    enum class Kind { updated, refreshed, inserted, deleted };
    Kind kind;
    std::shared_ptr<store::Object> object;
  };

  // A set of change kinds.
  struct State {
    std::int64_t rawValue = 0;

    static const State inserted;
    static const State updated;
    static const State deleted;
    static const State refreshed;
    static const State all;

    constexpr bool contains(State other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr State operator|(State other) const { return State{rawValue | other.rawValue}; }
    constexpr State operator&(State other) const { return State{rawValue & other.rawValue}; }
    constexpr void insert(State other) { rawValue |= other.rawValue; }
    constexpr void remove(State other) { rawValue &= ~other.rawValue; }
    friend constexpr bool operator==(State, State) = default;
  };

  using Completion = std::function<void(const std::shared_ptr<store::Object>&, State)>;
  struct Action {
    State state;
    Completion completionBlock;
  };
  using Changed = std::function<void(const dispatch::Notification&, const std::vector<ChangeType>&)>;

  static std::shared_ptr<CoreDataObserver> make(std::shared_ptr<store::Context> context);
  ~CoreDataObserver();
  CoreDataObserver(const CoreDataObserver&) = delete;
  CoreDataObserver& operator=(const CoreDataObserver&) = delete;

  // Calls `completion` with the object and the one kind of change, for each
  // change of `object` whose kind `state` selects; at most once per notice.
  void observe(const std::shared_ptr<store::Object>& object, State state, Completion completion);
  // `all` drops every action of the object; otherwise the actions whose
  // state holds every kind of `state` are dropped and the others kept.
  void remove(const std::shared_ptr<store::Object>& object, State state);
  void removeAll();

  // While false, change notices are ignored.
  bool enabled = true;
  Changed changed;

 private:
  explicit CoreDataObserver(std::shared_ptr<store::Context> context) : context_(std::move(context)) {}
  void handle(const dispatch::Notification& notification);

  std::shared_ptr<store::Context> context_;
  dispatch::NotificationCenter::Token notificationObserver_;
  std::map<store::ObjectID, std::vector<Action>> actions_;
};

inline constexpr CoreDataObserver::State CoreDataObserver::State::inserted{1};
inline constexpr CoreDataObserver::State CoreDataObserver::State::updated{2};
inline constexpr CoreDataObserver::State CoreDataObserver::State::deleted{4};
inline constexpr CoreDataObserver::State CoreDataObserver::State::refreshed{8};
inline constexpr CoreDataObserver::State CoreDataObserver::State::all{15};

}  // namespace vessora
