/*
 * Decides which items a query or an identity covers, and turns accessibility levels into text and
 * back. Both conversions scan one table, so a name that is written is also recognised on reading.
 * Identity compares four attributes exactly, while a query skips those it leaves unset.
 */
#include "platform/keychain/item.h"

#include <array>
#include <utility>

namespace vessora::keychain {

namespace {

constexpr std::array<std::pair<Accessibility, std::string_view>, 5> kNames{{
    {Accessibility::whenUnlocked, "whenUnlocked"},
    {Accessibility::whenUnlockedThisDeviceOnly, "whenUnlockedThisDeviceOnly"},
    {Accessibility::afterFirstUnlock, "afterFirstUnlock"},
    {Accessibility::afterFirstUnlockThisDeviceOnly, "afterFirstUnlockThisDeviceOnly"},
    {Accessibility::whenPasscodeSetThisDeviceOnly, "whenPasscodeSetThisDeviceOnly"},
}};

}  // namespace

std::string_view name(Accessibility accessibility) {
  for (const auto &[value, text] : kNames) {
    if (value == accessibility) return text;
  }
  // A value missing from the table reads as "whenUnlocked", so a new enumerator needs its row here
  // to survive a round trip.
  return kNames[0].second;
}

std::optional<Accessibility> accessibilityNamed(std::string_view text) {
  for (const auto &[value, candidate] : kNames) {
    if (candidate == text) return value;
  }
  return std::nullopt;
}

// Accessibility is left out: two items that differ only in it count as duplicates.
bool isSameItem(const Attributes &a, const Attributes &b) {
  return a.service == b.service && a.account == b.account && a.accessGroup == b.accessGroup &&
         a.synchronizable == b.synchronizable;
}

bool matches(const Query &query, const Attributes &attributes) {
  if (query.service && *query.service != attributes.service) return false;
  if (query.account && *query.account != attributes.account) return false;
  // An item without a group fails here when the query names one, even an empty one.
  if (query.accessGroup && query.accessGroup != attributes.accessGroup) return false;
  switch (query.synchronizable) {
    case SynchronizableMatch::no:
      return !attributes.synchronizable;
    case SynchronizableMatch::yes:
      return attributes.synchronizable;
    case SynchronizableMatch::any:
      return true;
  }
  return false;
}

}  // namespace vessora::keychain
