#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "messaging/push/vessora_notification.h"
#include "platform/dispatch/clock.h"

namespace vessora {

// A provider message as the list and the system notifications show it.
struct NotificationModel {
  std::string username;
  // Messages with one slug are repeats of one campaign.
  std::optional<std::string> slug;
  std::string subject;
  // Markdown.
  std::string body;
  std::optional<dispatch::Date> created;
  dispatch::Date sentDate;
  std::optional<dispatch::Date> expires;
  std::vector<std::string> actions;
  bool isVpnActive = false;
  std::optional<std::string> urlPath;
  std::uint64_t trafficTotalMb = 0;
  std::uint64_t trafficLeftMb = 0;
  std::optional<std::string> localIp;

  // Unreadable creation and expiry times stay absent; an unreadable sending
  // time becomes `now`.
  static NotificationModel make(const VessoraNotification& notification, dispatch::Date now);

  friend bool operator==(const NotificationModel&, const NotificationModel&) = default;
};

// Newest first by creation time; a model without one is never before or
// after any other.
bool comesBefore(const NotificationModel& a, const NotificationModel& b);

// The models of one frame that `current` does not list yet: none equal to a
// listed one or to an earlier one of the frame, at most one per slug of the
// frame. Slugs already listed do not count.
std::vector<NotificationModel> newNotifications(const std::vector<NotificationModel>& current,
                                                const std::vector<NotificationModel>& incoming);

}  // namespace vessora
