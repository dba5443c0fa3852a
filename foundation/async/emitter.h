#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vessora {

// An observable value. Reactions stay subscribed while they return true; one
// that returns false is dropped after that call. There is no replay: a new
// reaction first hears the next emission.
//
// Emitting runs every reaction synchronously on the calling thread. The
// emitter takes no lock; its users subscribe and emit from one thread at a
// time (a reaction that needs another queue dispatches there itself).
//
// Reactions may subscribe or emit while an emission runs: a reaction added
// during an emission is kept (and first called by the next emission), and a
// reaction dropped by a nested emission is not called again by the outer one.
template <typename T>
class Emitter {
 public:
  using Reaction = std::function<bool(const T&)>;

  Emitter() = default;
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;

  void subscribe(Reaction reaction) {
    reactions_.push_back(std::make_shared<Entry>(Entry{std::move(reaction), true}));
  }

  void emit(T newValue) {
    value_ = newValue;
    // A snapshot, so reactions added by this emission's reactions wait for
    // the next one and the list may change under us.
    const auto snapshot = reactions_;
    for (const auto& entry : snapshot) {
      if (entry->subscribed && !entry->reaction(newValue)) entry->subscribed = false;
    }
    std::erase_if(reactions_, [](const auto& entry) { return !entry->subscribed; });
  }

  // The last emitted value; absent until the first emission.
  const std::optional<T>& value() const { return value_; }

 private:
  struct Entry {
    Reaction reaction;
    bool subscribed;
  };

  std::vector<std::shared_ptr<Entry>> reactions_;
  std::optional<T> value_;
};

}  // namespace vessora
