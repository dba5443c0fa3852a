#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/data.h"
#include "platform/base/thread_annotations.h"
#include "platform/keychain/item.h"

namespace vessora {

enum class KeychainAccessOptions {
  accessibleWhenUnlocked,
  accessibleWhenUnlockedThisDeviceOnly,
  accessibleAfterFirstUnlock,
  accessibleAfterFirstUnlockThisDeviceOnly,
  accessibleWhenPasscodeSetThisDeviceOnly,
};

// Small secrets of the application as generic-password items of the user's
// keychain. Every item and every query carries the application's service
// name, so nothing here can read or remove another program's secrets.
// Operations of one instance are serialised; instances are cheap and all
// address the same items.
class KeychainStorage {
 public:
  KeychainStorage();
  explicit KeychainStorage(std::string keyPrefix);

  // The service name every item is filed under: the main bundle's identifier.
  static const std::string& serviceName();
  // Counts every store and removal the process has begun through any
  // instance: a value read earlier still holds while the count is unchanged.
  static std::uint64_t changeCount();

  // Stores or replaces the item. A replacement happens in place, so a failed
  // store leaves the previous value intact. No option means accessible when
  // unlocked.
  bool set(std::string_view value, std::string_view key, std::optional<KeychainAccessOptions> access = std::nullopt);
  bool set(const char* value, std::string_view key, std::optional<KeychainAccessOptions> access = std::nullopt) {
    return set(std::string_view(value), key, access);
  }
  bool set(const Data& value, std::string_view key, std::optional<KeychainAccessOptions> access = std::nullopt);
  // One byte: 1 for true, 0 for false.
  bool set(bool value, std::string_view key, std::optional<KeychainAccessOptions> access = std::nullopt);

  // Absent when there is no item, the read fails, or (with lastResultCode
  // set to invalidEncoding) the stored bytes are not UTF-8.
  std::optional<std::string> get(std::string_view key);
  std::optional<Data> getData(std::string_view key, bool asReference = false);
  // The text and the persistent reference of one item, read together: absent
  // as `get` is.
  struct TextWithReference {
    std::string text;
    Data reference;
  };
  std::optional<TextWithReference> getWithReference(std::string_view key);
  // Absent for no item or an empty value; true only when the first byte is 1.
  std::optional<bool> getBool(std::string_view key);

  // True only when an item was removed.
  bool remove(std::string_view key);
  // The accounts (with their prefix) of this application's items.
  std::vector<std::string> allKeys();
  // Removes every item of this application; true only when some were removed.
  bool clear();

  keychain::Status lastResultCode() const;
  std::optional<std::string> accessGroup() const;
  void setAccessGroup(std::optional<std::string> group);
  bool synchronizable() const;
  void setSynchronizable(bool synchronizable);
  std::optional<keychain::Query> lastQueryParameters() const;

 private:
  // The query of this application's items, narrowed to `key` when given.
  keychain::Query queryLocked(std::optional<std::string_view> key) const VESSORA_REQUIRES(lock_);
  // Removes the item of `key`, or every item of this application.
  bool deleteLocked(std::optional<std::string_view> key) VESSORA_REQUIRES(lock_);

  std::optional<keychain::Query> lastQueryParameters_ VESSORA_GUARDED_BY(lock_);
  keychain::Status lastResultCode_ VESSORA_GUARDED_BY(lock_) = keychain::success;
  std::string keyPrefix_ VESSORA_GUARDED_BY(lock_);
  std::optional<std::string> accessGroup_ VESSORA_GUARDED_BY(lock_);
  bool synchronizable_ VESSORA_GUARDED_BY(lock_) = false;
  mutable Mutex lock_;
};

}  // namespace vessora
