#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "account/session_record.h"
#include "foundation/async/emitter.h"
#include "platform/base/thread_annotations.h"
#include "platform/dispatch/thread_check.h"

namespace vessora {

class EventComet;
class KeychainStorage;

// The process's record of who is signed in. The record is kept in memory and
// mirrored into the keychain item "SessionRecord", which is never read back:
// after a restart nobody is signed in until a sign-in succeeds. Every change
// is published on the main queue, in call order.
class Session : public std::enable_shared_from_this<Session> {
  struct Private {
    explicit Private() = default;
  };

 public:
  static constexpr const char* recordKey = "SessionRecord";

  // `events` hears each record stored or cleared; absent, nothing is logged.
  Session(Private, std::shared_ptr<KeychainStorage> keychain, EventComet* events);
  static std::shared_ptr<Session> make(std::shared_ptr<KeychainStorage> keychain, EventComet* events = nullptr);

  // The process's session; absent until the application makes one.
  static std::shared_ptr<Session> shared();
  static void setShared(std::shared_ptr<Session> session);

  // Stores and publishes `record`, or signs out when there is none. Signing
  // out overwrites the keychain item with an empty value instead of deleting
  // it. False only when the record cannot be encoded; nothing changes then.
  // Callable from any thread.
  bool set(std::optional<SessionRecord> record);
  // Forgets a record whose token the server no longer takes. It is
  // published as absent, as a sign-out is, but nobody signed out: the
  // listeners that end or undo what the person chose ask `lapsed()` and
  // leave it, so a tunnel and its kill switch outlive the expiry.
  void expire();
  // While an absent record is published, and until the next record is:
  // whether it is an expiry's. Main queue only.
  bool lapsed() const {
    VESSORA_ASSERT_MAIN_QUEUE();
    return lapsed_;
  }

  std::optional<SessionRecord> currentRecord() const;
  // Fires on the main queue; subscribed to there only.
  Emitter<std::optional<SessionRecord>>& sessionEmitter() {
    VESSORA_ASSERT_MAIN_QUEUE();
    return sessionEmitter_;
  }
  KeychainStorage& keychain() const { return *keychain_; }

 private:
  const std::shared_ptr<KeychainStorage> keychain_;
  EventComet* const events_;
  Emitter<std::optional<SessionRecord>> sessionEmitter_;
  mutable Mutex mutex_;  // guards currentRecord_ and the order of publication
  std::optional<SessionRecord> currentRecord_ VESSORA_GUARDED_BY(mutex_);
  bool lapsed_ = false;  // main queue

  bool store(std::optional<SessionRecord> record, bool lapsed);
};

}  // namespace vessora
