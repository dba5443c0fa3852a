/*
 * Turns push messages into list models, picks out those of a frame that are new and defines their
 * order. Equality between models spans all their fields, so whatever make() fills in decides
 * whether newNotifications() sees a repeat.
 */
#include "messaging/notifications/notification_model.h"

#include <algorithm>
#include <set>

#include "foundation/support/iso_date_formatter.h"

namespace vessora {

NotificationModel NotificationModel::make(const VessoraNotification& notification, dispatch::Date now) {
  const auto& payload = notification.payload;
  const auto& formatter = isoDateFormatter();
  NotificationModel model;
  model.username = payload.username;
  model.slug = payload.slug;
  model.subject = payload.subject.value_or("");
  model.body = payload.body;
  model.created = formatter.date(payload.created);
  // Since `now` becomes part of the model, a message with an unreadable sending time differs from
  // itself when read again later.
  model.sentDate = formatter.date(payload.sentDate).value_or(now);
  model.expires = formatter.date(payload.expires);
  model.actions = payload.actions.value_or(std::vector<std::string>{});
  if (const auto& customer = payload.customer) {
    model.isVpnActive = customer->isVPNActive.value_or(false);
    model.urlPath = customer->loginUrl;
    model.trafficTotalMb = customer->trafficTotal;
    model.trafficLeftMb = customer->trafficLeft;
    model.localIp = customer->localIp;
  }
  return model;
}

bool comesBefore(const NotificationModel& a, const NotificationModel& b) {
  return a.created && b.created && *a.created > *b.created;
}

std::vector<NotificationModel> newNotifications(const std::vector<NotificationModel>& current,
                                                const std::vector<NotificationModel>& incoming) {
  std::vector<NotificationModel> working = current;
  std::vector<NotificationModel> result;
  std::set<std::string> acceptedSlugs;
  for (const auto& model : incoming) {
    // Equality is tested before the slug, so a skipped repeat does not use up its slug: after a
    // listed "spring" message, a changed "spring" one in the same frame still gets in.
    if (std::ranges::find(working, model) != working.end()) continue;
    if (model.slug && !acceptedSlugs.insert(*model.slug).second) continue;
    // Accepted models join the comparison list, which catches an equal one later in the frame.
    working.push_back(model);
    result.push_back(model);
  }
  return result;
}

}  // namespace vessora
