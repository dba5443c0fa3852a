#pragma once

#include <string>
#include <vector>

#include "messaging/notifications/notification_local.h"
#include "platform/markdown/attributed_text.h"
#include "platform/notify/user_notification_center.h"

namespace vessora {

// Raises local notices as desktop notifications. Every request carries one
// identifier, so a newer notice takes the place of the one before it.
class UserNotificationPresenter {
 public:
  static constexpr const char* identifier = "VessoraNotificationIdentity";

  static void present(const std::vector<NotificationLocal>& notices, notify::UserNotificationCenter& center);
  // The body's Markdown in the list's body style.
  static markdown::AttributedText renderBody(const std::string& body);
};

}  // namespace vessora
