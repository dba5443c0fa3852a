/*
 * Replaces the signed-in record as one step: memory, keychain and the queued publication change
 * together under one lock. Signing in, signing out and expiry all run through the same private
 * method and differ only in the record and the lapsed flag. Readers get a copy that can be ahead
 * of what listeners have heard, since those wait for the main queue.
 */
#include "account/session.h"

#include "foundation/logging/comet.h"
#include "foundation/support/keychain_storage.h"
#include "platform/dispatch/queue.h"

namespace vessora {
namespace {

Mutex sharedMutex;
std::shared_ptr<Session> sharedSession VESSORA_GUARDED_BY(sharedMutex);

}  // namespace

Session::Session(Private, std::shared_ptr<KeychainStorage> keychain, EventComet* events)
    : keychain_(std::move(keychain)), events_(events) {}

std::shared_ptr<Session> Session::make(std::shared_ptr<KeychainStorage> keychain, EventComet* events) {
  return std::make_shared<Session>(Private{}, std::move(keychain), events);
}

std::shared_ptr<Session> Session::shared() {
  MutexLock lock(sharedMutex);
  return sharedSession;
}

void Session::setShared(std::shared_ptr<Session> session) {
  MutexLock lock(sharedMutex);
  sharedSession = std::move(session);
}

bool Session::set(std::optional<SessionRecord> record) { return store(std::move(record), false); }

// The result can be ignored: only encoding can fail, and without a record nothing is encoded.
void Session::expire() { store(std::nullopt, true); }

bool Session::store(std::optional<SessionRecord> record, bool lapsed) {
  std::string stored;
  // Encoding comes first, so a record that fails leaves before anything is logged, written or
  // published. Without a record `stored` stays empty, which is what blanks the keychain item.
  if (record) {
    auto json = record->encode();
    if (!json) return false;
    stored = std::move(*json);
  }
  if (events_) events_->event("source", {{"Record", record ? "Save" : "Clear"}}, std::nullopt);
  MutexLock lock(mutex_);
  // A failed write is not reported: the session in memory is what counts.
  keychain_->set(Data(stored.begin(), stored.end()), recordKey);
  // Copied, not moved: the block queued below still needs the record.
  currentRecord_ = record;
  // Scheduled under the lock, so concurrent calls publish in the order in
  // which they replaced the record.
  dispatch::Queue::main().async([weak = weak_from_this(), record = std::move(record), lapsed] {
    // The block holds the session weakly, so a pending publication does not keep it alive.
    auto self = weak.lock();
    if (!self) return;
    // Set before emitting, so a listener that calls `lapsed()` gets the answer for the record it
    // is handed.
    self->lapsed_ = lapsed;
    self->sessionEmitter_.emit(record);
  });
  return true;
}

std::optional<SessionRecord> Session::currentRecord() const {
  MutexLock lock(mutex_);
  return currentRecord_;
}

}  // namespace vessora
