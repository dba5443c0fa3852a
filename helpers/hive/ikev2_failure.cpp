#include "helpers/hive/ikev2_failure.h"

namespace vessora::hive {
namespace {

constexpr std::string_view kAuthReceived = "parsed IKE_AUTH response ";
constexpr std::string_view kAuthSent = "generating IKE_AUTH request ";
constexpr std::string_view kNoticeSent = "generating INFORMATIONAL request ";
constexpr std::string_view kAuthFailed = "N(AUTH_FAILED)";

// Calls `each` with every payload the daemon lists for a message, between
// brackets and apart by spaces.
template <typename Each>
void forEachPayload(std::string_view message, Each each) {
  const auto open = message.find('[');
  const auto close = message.rfind(']');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return;
  auto payloads = message.substr(open + 1, close - open - 1);
  while (!payloads.empty()) {
    const auto space = payloads.find(' ');
    if (const auto payload = payloads.substr(0, space); !payload.empty()) each(payload);
    payloads.remove_prefix(space == std::string_view::npos ? payloads.size() : space + 1);
  }
}

}  // namespace

void IKEv2FailureWatch::heard(std::string_view group, std::string_view message) {
  if (group != "ENC") return;
  if (message.starts_with(kAuthReceived)) {
    forEachPayload(message, [&](std::string_view payload) { received(payload); });
  } else if (message.starts_with(kAuthSent)) {
    forEachPayload(message, [&](std::string_view payload) {
      // Any answer but the identity carries the credentials; one sent after
      // the server's verdict means the client took it as a welcome.
      if (payload.starts_with("EAP/RES/") && payload != "EAP/RES/ID") {
        credentialsSent_ = true;
        verdictPending_ = false;
      }
    });
  } else if (message.starts_with(kNoticeSent)) {
    // The client's login method gave up on the server's verdict.
    forEachPayload(message, [&](std::string_view payload) {
      if (payload == kAuthFailed && verdictPending_) loginRefused_ = true;
    });
  }
}

void IKEv2FailureWatch::received(std::string_view payload) {
  if (payload.starts_with("EAP/REQ/")) {
    loginAsked_ = true;
    if (credentialsSent_) verdictPending_ = true;
  } else if (payload == "EAP/SUCC") {
    verdictPending_ = false;
  } else if (payload == "EAP/FAIL") {
    loginRefused_ = true;
  } else if (payload == kAuthFailed) {
    // Refused before any login was asked for, it is the identities the
    // server did not take: the name it was asked to carry, or ours.
    (loginAsked_ ? loginRefused_ : identityRefused_) = true;
  }
}

IKEv2DownReason IKEv2FailureWatch::failure() const {
  if (loginRefused_) return IKEv2DownReason::authenticationFailed;
  if (identityRefused_) return IKEv2DownReason::identityRefused;
  return IKEv2DownReason::negotiationFailed;
}

}  // namespace vessora::hive
