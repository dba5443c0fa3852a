#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/notify/user_notification_center.h"

struct sd_bus;

namespace vessora::notify {

// Notices through the freedesktop Notifications service on the session bus.
// A request replaces the desktop's earlier notice of the same identifier.
class DesktopNotificationCenter final : public UserNotificationCenter {
 public:
  static constexpr const char* applicationName = "VessoraVPN";

  // Null without a session bus.
  static std::shared_ptr<DesktopNotificationCenter> connect();
  ~DesktopNotificationCenter() override;
  DesktopNotificationCenter(const DesktopNotificationCenter&) = delete;
  DesktopNotificationCenter& operator=(const DesktopNotificationCenter&) = delete;

  // A refused or unanswered call is dropped: the desktop decides what shows.
  void add(const UserNotificationRequest& request) override;

 private:
  explicit DesktopNotificationCenter(sd_bus* bus) : bus_(bus) {}

  std::mutex mutex_;  // sd-bus is not thread-safe
  sd_bus* bus_;
  // The desktop's number of the last notice of each identifier.
  std::map<std::string, std::uint32_t> shownIds_;
};

}  // namespace vessora::notify
