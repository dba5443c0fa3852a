#pragma once

#include <functional>
#include <memory>
#include <type_traits>

namespace vessora::appkit {

namespace detail {
template <typename Handler, typename Owner, typename Sender>
void runOwnerAction(const Handler& handler, Owner& owner, Sender& sender) {
  if constexpr (std::is_invocable_v<const Handler&, Owner&, Sender&>) {
    std::invoke(handler, owner, sender);
  } else {
    std::invoke(handler, owner);
  }
}
}  // namespace detail

// A typed action for a control or view that runs `handler` on `owner` for
// as long as the owner lives. An owner holds its controls through its view
// tree, so the action must not hold the owner in turn; once the owner is
// gone a late click (a delayed send) does nothing. `handler` takes the
// owner, and the sender too when it asks for it: a member function such as
// `&LoginViewForm::handleLogin` does.
template <typename Owner, typename Handler>
auto weakAction(const std::shared_ptr<Owner>& owner, Handler handler) {
  return [weak = std::weak_ptr<Owner>(owner), handler = std::move(handler)](auto& sender) {
    if (const auto self = weak.lock()) detail::runOwnerAction(handler, *self, sender);
  };
}

}  // namespace vessora::appkit
