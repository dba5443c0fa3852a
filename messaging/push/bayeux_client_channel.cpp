/*
 * Turns channel text into one of four meta kinds or `other`, and back again. Both directions share
 * the same constants, so a meta channel is written out exactly as it was matched.
 */
#include "messaging/push/bayeux_client_channel.h"

namespace vessora {

namespace {
constexpr std::string_view kHandshake = "/meta/handshake";
constexpr std::string_view kConnect = "/meta/connect";
constexpr std::string_view kSubscribe = "/meta/subscribe";
constexpr std::string_view kUnsubscribe = "/meta/unsubscribe";
}  // namespace

BayeuxClientChannel::BayeuxClientChannel(std::string_view name) : kind_(Kind::other) {
  if (name == kHandshake) {
    kind_ = Kind::handshake;
  } else if (name == kConnect) {
    kind_ = Kind::connect;
  } else if (name == kSubscribe) {
    kind_ = Kind::subscribe;
  } else if (name == kUnsubscribe) {
    kind_ = Kind::unsubscribe;
  } else {
    // otherName_ stays empty for the meta kinds, so a channel parsed from "/meta/connect" equals
    // connect() under the defaulted comparison.
    otherName_ = name;
  }
}

std::string BayeuxClientChannel::name() const {
  switch (kind_) {
    case Kind::handshake: return std::string(kHandshake);
    case Kind::connect: return std::string(kConnect);
    case Kind::subscribe: return std::string(kSubscribe);
    case Kind::unsubscribe: return std::string(kUnsubscribe);
    case Kind::other: return otherName_;
  }
  return otherName_;
}

}  // namespace vessora
