#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/notifications/notification_model.h"

namespace vessora {

class Session;
namespace system {
class UserDefaults;
}

// Lets a campaign's message raise a system notification once per expiry
// time and user, remembering the last expiry seen in the user defaults.
class NotificationFilter {
 public:
  using SessionProvider = std::function<std::shared_ptr<Session>()>;

  // The user part of each key comes from the session `session` gives at the
  // moment of filtering.
  NotificationFilter(std::shared_ptr<system::UserDefaults> userDefaults, SessionProvider session);

  // "NotificationExpire_<slug>_<user part>": nil without a session, else the
  // quoted name of its current record (empty without one).
  std::string expireKey(const std::string& slug) const;
  // Stores the expiry as seconds since 1970, or removes the entry.
  void setExpire(std::optional<dispatch::Date> expires, const std::string& slug);
  // The models to raise, in order.
  std::vector<NotificationModel> filter(const std::vector<NotificationModel>& models);

 private:
  std::string userPart() const;

  std::shared_ptr<system::UserDefaults> userDefaults_;
  SessionProvider session_;
};

}  // namespace vessora
