/*
 * Converts account actions to codes and back, with actionFor comparing against code so that both
 * directions share one spelling.
 */
#include "messaging/notifications/notification_action.h"

namespace vessora {

std::optional<NotificationAction::Action> NotificationAction::actionFor(std::string_view code) {
  // A new enumerator must be listed here too, or its code is not recognized.
  for (auto candidate : {Action::outPeriod, Action::outTraffic}) {
    if (code == NotificationAction::code(candidate)) return candidate;
  }
  return std::nullopt;
}

const char* NotificationAction::code(Action action) {
  switch (action) {
    case Action::outPeriod: return "OUT_PERIOD";
    case Action::outTraffic: return "OUT_TRAFFIC";
  }
  return "";
}

}  // namespace vessora
