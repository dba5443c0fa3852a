#include "messaging/notifications/notification_store.h"

#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/notification_record.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/thread_check.h"

namespace vessora {

namespace {

store::FetchRequest recordsOf(const std::string& username, bool unreadOnly) {
  store::FetchRequest request{NotificationRecord::entityName};
  auto predicate = store::Predicate::where("username", store::Predicate::Op::equal, username);
  if (unreadOnly) predicate.all.push_back({"canceled", store::Predicate::Op::equal, false});
  request.predicate = std::move(predicate);
  return request;
}

}  // namespace

NotificationStore::NotificationStore(std::shared_ptr<CoreDataCoordinator> coordinator)
    : NotificationStore(std::move(coordinator), [] {
        static const auto writes = dispatch::Queue::serial("notification.store");
        return writes;
      }()) {}

NotificationStore::NotificationStore(std::shared_ptr<CoreDataCoordinator> coordinator,
                                     std::shared_ptr<dispatch::Queue> writes)
    : coordinator_(std::move(coordinator)), writes_(std::move(writes)) {}

void NotificationStore::awaitWrites() const {
  // A write never waits for the main queue, so the main queue may wait for it.
  writes_->sync([] {});
}

NotificationStore::Loaded NotificationStore::load(const std::string& username) const {
  awaitWrites();
  Loaded loaded;
  auto records = coordinator_->mainContext().fetch<NotificationRecord>(recordsOf(username, false));
  if (!records) return loaded;
  for (const auto& record : *records) {
    if (!record->canceled()) loaded.hasUnread = true;
    NotificationModel model;
    model.username = record->username().value_or("");
    model.slug = std::string();
    model.subject = record->subject().value_or("");
    model.body = record->body().value_or("");
    model.sentDate = record->sentDate().value_or(dispatch::Date{});
    loaded.models.push_back(std::move(model));
  }
  return loaded;
}

void NotificationStore::save(const std::vector<NotificationModel>& models) const {
  VESSORA_ASSERT_MAIN_QUEUE();
  writes_->async([coordinator = coordinator_, models] {
    auto child = coordinator->newChildContext();
    // Waiting for the child puts the records into the main context before the
    // coordinator saves that.
    child->performAndWait([&] {
      for (const auto& model : models) {
        auto record = child->insert<NotificationRecord>();
        record->setUsername(model.username);
        record->setSubject(model.subject);
        record->setBody(model.body);
        record->setSentDate(model.sentDate);
        record->setCanceled(false);
      }
      if (child->hasChanges()) saveOrPrintError(*child);
    });
    // The main context is saved on the main queue; waiting here for it would
    // let a main queue that waits for the writes wait forever.
    dispatch::Queue::main().async([coordinator] { coordinator->save(); });
  });
}

void NotificationStore::markAllRead(const std::string& username) const {
  VESSORA_ASSERT_MAIN_QUEUE();
  awaitWrites();
  auto records = coordinator_->mainContext().fetch<NotificationRecord>(recordsOf(username, true));
  if (records) {
    for (const auto& record : *records) record->setCanceled(true);
  }
  coordinator_->save();
}

}  // namespace vessora
