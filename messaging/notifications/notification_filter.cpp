/*
 * Keeps one expiry number per slug and user in the user defaults and drops a model whose expiry
 * equals the stored one. The key is rebuilt from the session at each access, so a change of user
 * switches to that user's entries.
 */
#include "messaging/notifications/notification_filter.h"

#include <cstdio>

#include "account/session.h"
#include "platform/system/user_defaults.h"

namespace vessora {

namespace {

double secondsSince1970(dispatch::Date date) {
  return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// Quotes and backslashes are escaped, control characters written as \u{..},
// so no name can make two users share a key.
std::string quoted(const std::string& name) {
  std::string text = "\"";
  for (unsigned char c : name) {
    if (c == '"' || c == '\\') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escape[12];
      std::snprintf(escape, sizeof escape, "\\u{%x}", c);
      text += escape;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text + "\"";
}

}  // namespace

NotificationFilter::NotificationFilter(std::shared_ptr<system::UserDefaults> userDefaults, SessionProvider session)
    : userDefaults_(std::move(userDefaults)), session_(std::move(session)) {}

std::string NotificationFilter::userPart() const {
  auto session = session_ ? session_() : nullptr;
  // Unquoted, so it differs from a user named nil, whose part is Optional("nil").
  if (!session) return "nil";
  auto record = session->currentRecord();
  return "Optional(" + quoted(record ? record->username : "") + ")";
}

std::string NotificationFilter::expireKey(const std::string& slug) const {
  return "NotificationExpire_" + slug + "_" + userPart();
}

void NotificationFilter::setExpire(std::optional<dispatch::Date> expires, const std::string& slug) {
  if (expires) {
    userDefaults_->setNumber(expireKey(slug), secondsSince1970(*expires));
  } else {
    userDefaults_->removeObject(expireKey(slug));
  }
}

std::vector<NotificationModel> NotificationFilter::filter(const std::vector<NotificationModel>& models) {
  std::vector<NotificationModel> kept;
  for (const auto& model : models) {
    // Without a slug there is no key, so such models pass each time and nothing is stored.
    if (!model.slug || model.slug->empty()) {
      kept.push_back(model);
      continue;
    }
    auto stored = userDefaults_->number(expireKey(*model.slug));
    if (stored && model.expires && *stored == secondsSince1970(*model.expires)) continue;
    // Stored before the next model is looked at, so a second model in the batch with the same slug
    // and expiry is dropped. A model without an expiry clears the entry and is kept each time.
    setExpire(model.expires, *model.slug);
    kept.push_back(model);
  }
  return kept;
}

}  // namespace vessora
