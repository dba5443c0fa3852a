#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/data.h"

namespace vessora::keychain {

// Status codes of keychain calls, with the values callers compare against.
using Status = std::int32_t;
inline constexpr Status success = 0;
inline constexpr Status paramError = -50;
inline constexpr Status notAvailable = -25291;  // no secret store can be reached
inline constexpr Status duplicateItem = -25299;
inline constexpr Status itemNotFound = -25300;
inline constexpr Status interactionNotAllowed = -25308;  // the store is locked
inline constexpr Status invalidEncoding = -67853;

enum class Accessibility {
  whenUnlocked,
  whenUnlockedThisDeviceOnly,
  afterFirstUnlock,
  afterFirstUnlockThisDeviceOnly,
  whenPasscodeSetThisDeviceOnly,
};

std::string_view name(Accessibility accessibility);
std::optional<Accessibility> accessibilityNamed(std::string_view name);

// The attributes of one generic-password item. Service, account, access
// group and the synchronizable flag together identify it.
struct Attributes {
  std::string service;
  std::string account;
  std::optional<std::string> accessGroup;
  bool synchronizable = false;
  Accessibility accessible = Accessibility::whenUnlocked;

  friend bool operator==(const Attributes &, const Attributes &) = default;
};

bool isSameItem(const Attributes &a, const Attributes &b);

enum class SynchronizableMatch { no, yes, any };

// What a look-up, update or removal applies to, and what a look-up returns.
// An absent attribute matches every value; only non-synchronizable items
// match unless asked otherwise.
struct Query {
  std::optional<std::string> service;
  std::optional<std::string> account;
  std::optional<std::string> accessGroup;
  SynchronizableMatch synchronizable = SynchronizableMatch::no;
  std::optional<Data> persistentRef;
  bool matchAll = false;
  bool returnData = false;
  bool returnAttributes = false;
  bool returnPersistentRef = false;

  friend bool operator==(const Query &, const Query &) = default;
};

bool matches(const Query &query, const Attributes &attributes);

// One item found; each part is present when the query asked for it.
struct Match {
  std::optional<Attributes> attributes;
  std::optional<Data> data;
  std::optional<Data> persistentRef;
};

struct Found {
  Status status = itemNotFound;
  std::vector<Match> items;
};

}  // namespace vessora::keychain
