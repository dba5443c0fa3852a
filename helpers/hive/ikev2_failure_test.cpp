/*
 * Replays lists of daemon log events through IKEv2FailureWatch and checks the reason it settles
 * on. The lists share a common opening and differ in how the exchange ends, because the same
 * message can mean different things depending on what went before it. Only the ENC group, the
 * record of messages sent and received, may affect the result.
 */
#include "helpers/hive/ikev2_failure.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace vessora::hive {
namespace {

using Event = std::pair<std::string, std::string>;

// The daemon's events of a start as it records them, up to the failure.
TEST(IKEv2FailureWatchTest, ALoginIsRefusedOnlyWhenTheServerRefusedItInTheLoginExchange) {
  const Event init = {"ENC", "parsed IKE_SA_INIT response 0 [ SA KE No N(NATD_S_IP) N(NATD_D_IP) ]"};
  const Event askIdentity = {"ENC", "generating IKE_AUTH request 1 [ IDi N(INIT_CONTACT) CERTREQ IDr CPRQ(ADDR) SA ]"};
  const Event askedLogin = {"ENC", "parsed IKE_AUTH response 1 [ IDr CERT AUTH EAP/REQ/ID ]"};
  const Event sendName = {"ENC", "generating IKE_AUTH request 2 [ EAP/RES/ID ]"};
  const Event challenge = {"ENC", "parsed IKE_AUTH response 2 [ EAP/REQ/MSCHAPV2 ]"};
  const Event sendCredentials = {"ENC", "generating IKE_AUTH request 3 [ EAP/RES/MSCHAPV2 ]"};
  // Same payload as the challenge, but it comes after the credentials, so it sets verdictPending_
  // instead of only loginAsked_.
  const Event verdict = {"ENC", "parsed IKE_AUTH response 3 [ EAP/REQ/MSCHAPV2 ]"};
  const Event giveUp = {"ENC", "generating INFORMATIONAL request 4 [ N(AUTH_FAILED) ]"};
  const Event toldRefused = {"IKE", "received AUTHENTICATION_FAILED notify error"};
  // After these events loginAsked_ and credentialsSent_ are set and no verdict is pending, which
  // alone gives negotiationFailed.
  const std::vector<Event> login = {init, askIdentity, askedLogin, sendName, challenge, sendCredentials};
  // Takes the events by value, so each case extends its own copy and login stays as it is.
  const auto after = [](std::vector<Event> events, const std::vector<Event>& more) {
    events.insert(events.end(), more.begin(), more.end());
    return events;
  };
  struct Case {
    const char* what;
    std::vector<Event> events;
    IKEv2DownReason reason;
  };
  // In the first case the verdict is pending when the client sends N(AUTH_FAILED), so the login
  // counts as refused. With the untrusted certificate the client sends the same notice before any
  // credentials, nothing is pending, and the result stays negotiationFailed. In the case of a
  // login taken, request 4 answers the verdict and clears it, so the later N(TS_UNACCEPT) is no
  // login failure. A received N(AUTH_FAILED) depends on loginAsked_: in response 1 it means the
  // identity, in response 3 the login.
  const std::vector<Case> cases = {
      {"a wrong password: the client's method ends on the server's verdict",
       after(login, {verdict, {"IKE", "EAP_MSCHAPV2 method failed"}, giveUp}), IKEv2DownReason::authenticationFailed},
      {"a login the server ends with a failure", after(login, {{"ENC", "parsed IKE_AUTH response 3 [ EAP/FAIL ]"}}),
       IKEv2DownReason::authenticationFailed},
      {"a login the server ends by notice", after(login, {{"ENC", "parsed IKE_AUTH response 3 [ N(AUTH_FAILED) ]"}}),
       IKEv2DownReason::authenticationFailed},
      {"the identity asked for refused",
       {init, askIdentity, {"ENC", "parsed IKE_AUTH response 1 [ N(AUTH_FAILED) ]"}, toldRefused},
       IKEv2DownReason::identityRefused},
      {"the server's certificate not trusted",
       {init, askIdentity, askedLogin, {"CFG", "no trusted RSA public key found for 'vpn.example.net'"},
        {"ENC", "generating INFORMATIONAL request 2 [ N(AUTH_FAILED) ]"}},
       IKEv2DownReason::negotiationFailed},
      {"no answer to the credentials", after(login, {{"IKE", "giving up after 3 retransmits"}}),
       IKEv2DownReason::negotiationFailed},
      {"a login taken, then no tunnel agreed",
       after(login, {verdict, {"ENC", "generating IKE_AUTH request 4 [ EAP/RES/MSCHAPV2 ]"},
                     {"ENC", "parsed IKE_AUTH response 4 [ EAP/SUCC ]"},
                     {"ENC", "parsed IKE_AUTH response 5 [ AUTH N(TS_UNACCEPT) ]"}}),
       IKEv2DownReason::negotiationFailed},
      {"proposals refused", {{"ENC", "parsed IKE_SA_INIT response 0 [ N(NO_PROP) ]"}},
       IKEv2DownReason::negotiationFailed},
      {"failure words in the daemon's own text",
       {init, {"IKE", "AUTHENTICATION_FAILED EAP_FAILURE MSCHAPV2 method failed [ EAP/FAIL ]"}},
       IKEv2DownReason::negotiationFailed},
  };
  for (const auto& c : cases) {
    // A new watch for each case, as the flags for a refusal are never cleared once set.
    IKEv2FailureWatch watch;
    for (const auto& [group, message] : c.events) watch.heard(group, message);
    EXPECT_EQ(watch.failure(), c.reason) << c.what;
  }
}

}  // namespace
}  // namespace vessora::hive
