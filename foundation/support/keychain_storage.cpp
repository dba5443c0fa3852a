/*
 * Stores text, bytes and flags in the platform keychain under one service name, with the account
 * made from a prefix and the key. Public calls take lock_, build a query from the current access
 * group and synchronisation setting, run it on the backend and, except for allKeys, keep the query
 * and its status for later inspection. Text and flags are thin layers over the byte calls. A
 * counter shared by all instances moves with every attempted change.
 */
#include "foundation/support/keychain_storage.h"

#include <atomic>

#include "foundation/support/crypto.h"
#include "foundation/support/utf8.h"
#include "platform/base/thread_annotations.h"
#include "platform/keychain/backend.h"
#include "platform/system/bundle.h"

namespace vessora {

namespace {

keychain::Accessibility accessibilityOf(std::optional<KeychainAccessOptions> option) {
  switch (option.value_or(KeychainAccessOptions::accessibleWhenUnlocked)) {
    case KeychainAccessOptions::accessibleWhenUnlocked:
      return keychain::Accessibility::whenUnlocked;
    case KeychainAccessOptions::accessibleWhenUnlockedThisDeviceOnly:
      return keychain::Accessibility::whenUnlockedThisDeviceOnly;
    case KeychainAccessOptions::accessibleAfterFirstUnlock:
      return keychain::Accessibility::afterFirstUnlock;
    case KeychainAccessOptions::accessibleAfterFirstUnlockThisDeviceOnly:
      return keychain::Accessibility::afterFirstUnlockThisDeviceOnly;
    case KeychainAccessOptions::accessibleWhenPasscodeSetThisDeviceOnly:
      return keychain::Accessibility::whenPasscodeSetThisDeviceOnly;
  }
  // Reached only by a value outside the enumeration; no option at all is already handled as
  // whenUnlocked above.
  return keychain::Accessibility::whenUnlocked;
}

// Shared by all instances in the process, hence atomic: each instance's lock_ guards only its own
// fields.
std::atomic<std::uint64_t> changes{0};

}  // namespace

KeychainStorage::KeychainStorage() = default;

KeychainStorage::KeychainStorage(std::string keyPrefix) : keyPrefix_(std::move(keyPrefix)) {}

std::uint64_t KeychainStorage::changeCount() { return changes.load(); }

const std::string& KeychainStorage::serviceName() {
  // Read once, at first use. Items are filed under this name, so a different identifier or
  // fallback would no longer find those stored before.
  static const std::string name = system::Bundle::main()->bundleIdentifier().value_or("io.vessora.main");
  return name;
}

// The caller holds lock_, as the access group and synchronisation setting are read here. Without a
// key the account stays open, and the query covers all accounts of the service that fit the other
// fields, whatever their prefix.
keychain::Query KeychainStorage::queryLocked(std::optional<std::string_view> key) const {
  keychain::Query query;
  query.service = serviceName();
  if (key) query.account = keyPrefix_ + std::string(*key);
  query.accessGroup = accessGroup_;
  query.synchronizable = synchronizable_ ? keychain::SynchronizableMatch::any : keychain::SynchronizableMatch::no;
  return query;
}

bool KeychainStorage::set(std::string_view value, std::string_view key, std::optional<KeychainAccessOptions> access) {
  // Refused before the backend, the counter or the last result code is touched; get() could not
  // return such text anyway.
  if (!isValidUtf8(value)) return false;
  return set(Data(value.begin(), value.end()), key, access);
}

bool KeychainStorage::set(const Data& value, std::string_view key, std::optional<KeychainAccessOptions> access) {
  MutexLock guard(lock_);
  const auto store = keychain::backend();
  const auto accessibility = accessibilityOf(access);
  // Only the item of the kind being written is replaced; the value is swapped
  // in place so that a failure keeps the old one.
  auto query = queryLocked(key);
  // Reads of a synchronising instance match both kinds of item, but a write must name one, or the
  // update could hit the local item as well.
  query.synchronizable = synchronizable_ ? keychain::SynchronizableMatch::yes : keychain::SynchronizableMatch::no;
  lastQueryParameters_ = query;

  keychain::Attributes attributes;
  attributes.service = *query.service;
  attributes.account = *query.account;
  attributes.accessGroup = accessGroup_;
  attributes.synchronizable = synchronizable_;
  attributes.accessible = accessibility;

  // Counted before the attempt, so a failed write moves the counter too. An observer may see a
  // change that did not happen, but does not miss one that did.
  ++changes;
  auto status = store->update(query, value, accessibility);
  // Only a missing item leads to an add; other failures are kept as they are, and the old value is
  // not deleted first.
  if (status == keychain::itemNotFound) {
    status = store->add(attributes, value);
    // Another instance added the item in between: replace its value instead.
    if (status == keychain::duplicateItem) status = store->update(query, value, accessibility);
  }
  lastResultCode_ = status;
  return status == keychain::success;
}

bool KeychainStorage::set(bool value, std::string_view key, std::optional<KeychainAccessOptions> access) {
  const std::uint8_t byte = value ? 1 : 0;
  return set(dataFromBytes({&byte, 1}), key, access);
}

std::optional<std::string> KeychainStorage::get(std::string_view key) {
  auto data = getData(key);
  if (!data) return std::nullopt;
  std::string text(data->begin(), data->end());
  if (!isValidUtf8(text)) {
    // getData has released lock_ by now, so it is taken again to replace the success it recorded.
    MutexLock guard(lock_);
    lastResultCode_ = keychain::invalidEncoding;
    return std::nullopt;
  }
  return text;
}

// Asks for either the value or the persistent reference, never both, so a caller after the
// reference does not pull the secret out.
std::optional<Data> KeychainStorage::getData(std::string_view key, bool asReference) {
  MutexLock guard(lock_);
  auto query = queryLocked(key);
  query.returnPersistentRef = asReference;
  query.returnData = !asReference;
  lastQueryParameters_ = query;
  auto found = keychain::backend()->copyMatching(query);
  lastResultCode_ = found.status;
  if (found.status != keychain::success || found.items.empty()) return std::nullopt;
  auto& match = found.items.front();
  return asReference ? std::move(match.persistentRef) : std::move(match.data);
}

// One lookup yields both parts, so text and reference belong to the same item. Two separate calls
// could have a change fall between them.
std::optional<KeychainStorage::TextWithReference> KeychainStorage::getWithReference(std::string_view key) {
  MutexLock guard(lock_);
  auto query = queryLocked(key);
  query.returnData = query.returnPersistentRef = true;
  lastQueryParameters_ = query;
  auto found = keychain::backend()->copyMatching(query);
  lastResultCode_ = found.status;
  if (found.status != keychain::success || found.items.empty()) return std::nullopt;
  auto& match = found.items.front();
  // A match lacking either part gives nothing, though the last result code still says success.
  if (!match.data || !match.persistentRef) return std::nullopt;
  std::string text(match.data->begin(), match.data->end());
  if (!isValidUtf8(text)) {
    lastResultCode_ = keychain::invalidEncoding;
    return std::nullopt;
  }
  return TextWithReference{std::move(text), std::move(*match.persistentRef)};
}

std::optional<bool> KeychainStorage::getBool(std::string_view key) {
  const auto data = getData(key);
  if (!data || data->empty()) return std::nullopt;
  // Only a first byte of 1 is true. The text "1" is stored as byte 49 and so reads as false.
  return data->front() == 1;
}

// The caller holds lock_. With a key it removes that account; with none it removes whatever the
// open query matches, which is how clear() works.
bool KeychainStorage::deleteLocked(std::optional<std::string_view> key) {
  const auto query = queryLocked(key);
  lastQueryParameters_ = query;
  ++changes;
  lastResultCode_ = keychain::backend()->remove(query);
  return lastResultCode_ == keychain::success;
}

bool KeychainStorage::remove(std::string_view key) {
  MutexLock guard(lock_);
  return deleteLocked(key);
}

bool KeychainStorage::clear() {
  MutexLock guard(lock_);
  return deleteLocked(std::nullopt);
}

std::vector<std::string> KeychainStorage::allKeys() {
  keychain::Query query;
  {
    // The lock covers only the building of the query; the lookup runs outside it and leaves the
    // last query and result code untouched.
    MutexLock guard(lock_);
    query = queryLocked(std::nullopt);
  }
  // Attributes only: listing names must not pull every secret out of the store.
  query.matchAll = true;
  query.returnAttributes = true;
  auto found = keychain::backend()->copyMatching(query);
  std::vector<std::string> keys;
  // A failed lookup gives the same empty list as a store without items. Names come back as stored,
  // prefix included.
  if (found.status != keychain::success) return keys;
  for (const auto& match : found.items) {
    if (match.attributes) keys.push_back(match.attributes->account);
  }
  return keys;
}

keychain::Status KeychainStorage::lastResultCode() const {
  MutexLock guard(lock_);
  return lastResultCode_;
}

std::optional<std::string> KeychainStorage::accessGroup() const {
  MutexLock guard(lock_);
  return accessGroup_;
}

void KeychainStorage::setAccessGroup(std::optional<std::string> group) {
  // Applies to later queries only; items already stored stay in their group.
  MutexLock guard(lock_);
  accessGroup_ = std::move(group);
}

bool KeychainStorage::synchronizable() const {
  MutexLock guard(lock_);
  return synchronizable_;
}

void KeychainStorage::setSynchronizable(bool synchronizable) {
  MutexLock guard(lock_);
  synchronizable_ = synchronizable;
}

std::optional<keychain::Query> KeychainStorage::lastQueryParameters() const {
  // After a set() that had to add the item, this is still the query of the update tried first.
  MutexLock guard(lock_);
  return lastQueryParameters_;
}

}  // namespace vessora
