/*
 * Pins down the engine's small value types and the inert WireGuard service. Most tests walk a
 * table of inputs and expected results, so a new case is usually one more row. The texts are
 * compared in full, since logs and other code depend on their wording. Nothing here runs a queue:
 * each call is expected to have its whole effect before it returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vpn/engine/vpn_configuration.h"
#include "vpn/engine/vpn_connection_state.h"
#include "vpn/engine/vpn_type_description.h"
#include "vpn/engine/wire_guard_service.h"

namespace vessora {
namespace {

using State = VPNConnectionState;

TEST(VPNModelTest, TypesRoundTripTheirRawValuesAndDescribeThemselves) {
  const std::vector<std::pair<VPNType, std::string>> table = {
      {VPNType::ikev2, "IKEv2"}, {VPNType::openVPN, "OpenVPN"}, {VPNType::wireGuard, "WireGuard"},
      {VPNType::automatic, "Automatic"}};
  for (const auto& [type, text] : table) {
    // The cast yields the number a stored type is read back from, so the check fails if a type can
    // be written but not restored.
    EXPECT_EQ(vpnTypeFromRawValue(static_cast<std::int16_t>(type)), type);
    EXPECT_EQ(description(type), text);
  }
  // Numbers that belong to no type must give an empty result instead of being cast to a type that
  // does not exist.
  EXPECT_FALSE(vpnTypeFromRawValue(4));
  EXPECT_FALSE(vpnTypeFromRawValue(-1));
}

TEST(VPNModelTest, StateEqualityIsCoarse) {
  struct Case {
    State a, b;
    bool equal;
  };
  // The rows cover each rule of the comparison. Payloads are made to differ where they must not
  // count, as with the two `message` texts, or an `extended` error that wraps nothing against one
  // that wraps something.
  const std::vector<Case> table = {
      {State::disconnecting(true), State::disconnecting(false), true},
      {State::reconnect(State::connected()), State::reconnect(State::connected()), false},
      {State::error(VPNError::message("one")), State::error(VPNError::message("two")), true},
      {State::error(VPNError::of(VPNError::Kind::authFailed)), State::error(VPNError::of(VPNError::Kind::communication)),
       false},
      {State::error(VPNError::of(VPNError::Kind::extended)), State::error(VPNError::extended(Error(VPNError::message("x")))),
       true},
      {State::connected(), State::connected(), true},
      {State::prepare(), State::connecting(), false},
      {State::disconnected(), State::disconnecting(true), false},
      {State::initialize(), State::error(VPNError::of(VPNError::Kind::undefined)), false},
  };
  for (const auto& c : table) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.description() << " vs " << c.b.description();
    // Checked in both directions, since the operator is written by hand and could depend on which
    // side a state stands.
    EXPECT_EQ(c.b == c.a, c.equal) << c.b.description() << " vs " << c.a.description();
  }
  // One object compared with itself, which a shortcut on identity would wrongly call equal.
  const auto reconnect = State::reconnect(State::prepare());
  EXPECT_FALSE(reconnect == reconnect);
}

TEST(VPNModelTest, StateDescriptions) {
  const std::vector<std::pair<State, std::string>> table = {
      {State::disconnecting(true), "disconnecting"},
      {State::disconnecting(false), "disconnecting"},
      {State::error(VPNError::message("fatal: x")), "error(message)"},
      {State::error(VPNError::of(VPNError::Kind::alreadyConnected)), "error(alreadyConnected)"},
      {State::reconnect(State::reconnect(State::prepare())), "reconnect(reconnect(prepare))"},
      {State::initialize(), "initialize"},
      {State::disconnected(), "disconnected"},
      {State::prepare(), "prepare"},
      {State::connecting(), "connecting"},
      {State::connected(), "connected"},
  };
  for (const auto& [state, text] : table) EXPECT_EQ(state.description(), text);
}

TEST(VPNModelTest, ErrorDescriptionNamesTheTypeAndCaseNumberButNoText) {
  // The text is set so that a leak would show in the result. `message` is the first case, hence 0,
  // and `alreadyConnected` the thirteenth, hence 12.
  const auto error = VPNError::message("AUTH secret line");
  EXPECT_EQ(error.description(), "VPNError error 0");
  EXPECT_EQ(VPNError::of(VPNError::Kind::alreadyConnected).description(), "VPNError error 12");
}

TEST(VPNModelTest, ConfigurationDescriptions) {
  // The second field holds a word that appears nowhere else in the table, so the search in the
  // loop below finds it if a description ever prints that field.
  const VPNConfiguration::Spot spot{"jo", "secret", "Oslo", "no1.example.net", "10.0.0.1"};
  const std::vector<std::pair<VPNConfiguration, std::string>> table = {
      {{VPNConfiguration::IKEv2{spot, "", std::nullopt}},
       "username: jo, shared: , server: no1.example.net, remoteIdentifier:  integrityAlgorithm: SHA256, "
       "encryptionAlgorithm: algorithmAES256"},
      {{VPNConfiguration::IKEv2{spot, "s", "vpn.example.net"}},
       "username: jo, shared: s, server: no1.example.net, remoteIdentifier: vpn.example.net integrityAlgorithm: "
       "SHA256, encryptionAlgorithm: algorithmAES256"},
      {{VPNConfiguration::OVPN{spot, 1194, "UDP"}}, "username: jo, server: no1.example.net, port: 1194, socketType: UDP"},
      {{VPNConfiguration::Undefined{}}, "undefined"},
      {{VPNConfiguration::WireGuard{}}, "wireguard"},
  };
  for (const auto& [configuration, text] : table) {
    EXPECT_EQ(configuration.description(), text);
    EXPECT_EQ(configuration.description().find("secret"), std::string::npos);
  }
}

TEST(VPNModelTest, WireGuardServiceHoldsItsStateAndPublishesNothing) {
  WireGuardService service;
  int published = 0;
  // The comma expression counts the emission and then returns true, which keeps the subscription
  // alive; returning false would end it after one.
  service.stateEmitter().subscribe([&](const VPNServiceState&) { return ++published, true; });
  EXPECT_FALSE(service.connect({VPNConfiguration::WireGuard{}}));
  EXPECT_FALSE(service.disconnect());
  bool removed = false;
  // The future is complete already, so the reaction runs inside this call and `removed` can be
  // tested on the next line.
  service.removeConfiguration()->onSuccess([&](const Void&) { removed = true; });
  EXPECT_TRUE(removed);
  EXPECT_EQ(service.state(), State::disconnected());
  EXPECT_EQ(service.type(), VPNType::wireGuard);
  EXPECT_EQ(published, 0);
  // Two instances must differ in id, because the session tells services apart by it.
  EXPECT_NE(WireGuardService().id(), service.id());
}

}  // namespace
}  // namespace vessora
