#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vessora {

// An account action a provider message names, with the page it points to.
// Its codes come in a message's `actions` beside those of
// `NotificationLocal::Action`.
struct NotificationAction {
  enum class Action { outPeriod, outTraffic };
  // Matched exactly, case included.
  static std::optional<Action> actionFor(std::string_view code);
  static const char* code(Action action);

  Action action;
  std::optional<std::string> urlPath;

  friend bool operator==(const NotificationAction&, const NotificationAction&) = default;
};

}  // namespace vessora
