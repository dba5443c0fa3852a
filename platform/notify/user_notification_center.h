#pragma once

#include <memory>
#include <string>

namespace vessora::notify {

// One notice for the desktop. A request replaces any earlier one with the
// same identifier, pending or shown.
struct UserNotificationRequest {
  std::string identifier;
  std::string title;
  std::string body;
  bool defaultSound = true;
  friend bool operator==(const UserNotificationRequest&, const UserNotificationRequest&) = default;
};

// Where notices go; whether the user sees them is the desktop's decision, so
// callers learn nothing back.
class UserNotificationCenter {
 public:
  virtual ~UserNotificationCenter() = default;
  virtual void add(const UserNotificationRequest& request) = 0;
};

// The desktop's notification service on the session bus, or, without a
// session bus, a centre that only records.
std::shared_ptr<UserNotificationCenter> currentNotificationCenter();

}  // namespace vessora::notify
