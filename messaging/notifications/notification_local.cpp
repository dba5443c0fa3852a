/*
 * Turns an account action code into its enum value; an unknown or empty code gives nullopt.
 */
#include "messaging/notifications/notification_local.h"

namespace vessora {

std::optional<NotificationLocal::Action> NotificationLocal::action(std::string_view code) {
  if (code == "PASSRESET") return Action::passReset;
  if (code == "CONNLIMIT") return Action::conlimit;
  return std::nullopt;
}

}  // namespace vessora
