/*
 * Decodes the helper settings on top of their defaults: an absent key keeps its default, and a key
 * of the wrong type fails the whole decoding.
 */
#include "vpn/helper_link/helper_link_settings.h"

namespace vessora {
namespace {

// Overwrites `value` when the key is present; fails when it has another type.
template <typename T>
Result<Void> read(const coding::Decoder& decoder, std::string_view key, T& value) {
  auto read = decoder.decodeIfPresent<T>(key);
  if (read.isFailure()) return read.error();
  // The outer value is the result and the inner one the optional, which is empty for an absent
  // key.
  if (*read) value = std::move(**read);
  return Void();
}

}  // namespace

Result<HelperLinkSettings> HelperLinkSettings::decode(const coding::Decoder& decoder) {
  HelperLinkSettings settings;
  // All four reads have run before the loop starts; the error returned is that of the earliest
  // failed key in this order.
  for (const Result<Void>& step :
       {read(decoder, "socketRoot", settings.socketRoot), read(decoder, "systemRoot", settings.systemRoot),
        read(decoder, "callTimeout", settings.callTimeout),
        read(decoder, "authorizationPrompt", settings.authorizationPrompt)}) {
    if (step.isFailure()) return step.error();
  }
  auto group = decoder.decodeIfPresent<std::string>("allowedGroup");
  if (group.isFailure()) return group.error();
  settings.allowedGroup = *group;
  return settings;
}

}  // namespace vessora
