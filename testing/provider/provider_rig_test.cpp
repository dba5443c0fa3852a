/*
 * Checks two promises of the rig through a real HTTPS client that trusts the rig's authority. The
 * first test forks a child into its own network namespace, gives the loopback a tunnel-like
 * address and expects the geolocation to move to the matching server. The second reads the server
 * catalogue and compares it with the transports and ports the preferences offer. Both run without
 * the push server.
 */
#include "testing/provider/provider_rig.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <nlohmann/json.hpp>
#include <variant>

#include "platform/base/descriptor.h"
#include "platform/net/http_client.h"
#include "preferences/protocol_preferences.h"

namespace vessora::testing {
namespace {

// Sets the address, if one is given in network byte order, then raises the interface.
bool setUp(int socket, const char* name, std::optional<in_addr_t> address) {
  ifreq request{};
  std::strcpy(request.ifr_name, name);
  if (address) {
    auto* ipv4 = reinterpret_cast<sockaddr_in*>(&request.ifr_addr);
    ipv4->sin_family = AF_INET;
    ipv4->sin_addr.s_addr = *address;
    if (::ioctl(socket, SIOCSIFADDR, &request) != 0) return false;
  }
  // The flags share a union with the address written above, so they are read afresh before one bit
  // is added.
  if (::ioctl(socket, SIOCGIFFLAGS, &request) != 0) return false;
  request.ifr_flags |= IFF_UP;
  return ::ioctl(socket, SIOCSIFFLAGS, &request) == 0;
}

// The rig's answer to `path`, parsed; a discarded value when none came.
nlohmann::json answerTo(ProviderRig& rig, net::HttpClient& client, const std::string& path) {
  const nlohmann::json none(nlohmann::json::value_t::discarded);
  auto url = net::URL::parse("https://" + rig.apiHost() + path);
  if (!url) return none;
  std::promise<nlohmann::json> answer;
  auto transfer = client.start(net::Request(*url, 10.0), {}, [&answer](net::TransferOutcome outcome) {
    // A transfer without data parses as empty text and gives a discarded value, the same result as
    // a time-out.
    answer.set_value(nlohmann::json::parse(outcome.data.value_or(""), nullptr, false));
  });
  // The callback may already have run by now; the promise keeps its value until the future is
  // taken.
  auto future = answer.get_future();
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return none;
  return future.get();
}

// The address the rig's geolocation gives, or empty.
std::string located(ProviderRig& rig, net::HttpClient& client) {
  const auto body = answerTo(rig, client, "/v1/ipgeo");
  return body.is_object() ? body.value("ip", "") : "";
}

// In a network namespace of its own, as the world is; the exit status is the
// number of the first step that failed.
int askInPrivateNetwork() {
  // Must come before the rig and the client: threads started later inherit the namespace, those
  // already running would not.
  if (::unshare(CLONE_NEWNET) != 0) return 1;
  Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  // A new namespace starts with its loopback down, and the rig listens on 127.0.0.1.
  if (!setUp(socket.get(), "lo", std::nullopt)) return 2;
  ProviderRig rig({.push = false, .vpnServers = {"10.231.77.1", "10.231.77.3"}});
  net::HttpClient client;
  client.setCAFile(rig.caFile());
  // No tunnel address exists yet, so the rig has to give its default place.
  if (located(rig, client) != "192.0.2.45") return 3;
  // The second server's UDP tunnel hands out 10.8.79.x.
  if (!setUp(socket.get(), "lo:1", ::inet_addr("10.8.79.6"))) return 4;
  // Third octet 79 gives (79 - 77) / 2 = 1, the second entry of the list.
  if (located(rig, client) != "10.231.77.3") return 5;
  client.stop();
  return 0;
}

TEST(ProviderRigTest, TheGeolocationSeesTheServerOfATunnelThisMachineHolds) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // `_exit` ends the child without running the test framework's remaining work or exit handlers a
  // second time.
  if (child == 0) ::_exit(askInPrivateNetwork());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // A 3 means the answer was wrong before the tunnel address was set, a 5 that it was wrong
  // afterwards.
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed";
}

// What the protocol pane offers is what the rig's servers answer on: a pair
// the catalogue lacks would connect over another one.
TEST(ProviderRigTest, EveryServerListsEachTransportOnEachPortTheProtocolPaneOffers) {
  ProviderRig rig({.push = false});
  net::HttpClient client;
  client.setCAFile(rig.caFile());
  const auto catalogue = answerTo(rig, client, "/v1/servers");
  client.stop();
  ASSERT_TRUE(catalogue.is_object() && catalogue.contains("servers")) << catalogue;
  // An empty list would let the loops below pass without checking anything.
  ASSERT_FALSE(catalogue["servers"].empty());
  for (const auto& server : catalogue["servers"]) {
    const auto& entries = server["protocols"];
    for (const auto& transport : transportValues()) {
      for (const auto& port : portValues()) {
        // Further entries do no harm: the name test passes over IKEv2, and only a missing pair
        // fails.
        const auto listed = std::any_of(entries.begin(), entries.end(), [&](const nlohmann::json& entry) {
          return entry.value("name", "") == "OpenVPN" &&
                 entry.value("protocol", "") == std::get<std::string>(transport.value) &&
                 entry.value("port", 0) == std::get<int>(port.value);
        });
        EXPECT_TRUE(listed) << server.value("name", "") << " lacks " << transport.title << " on " << port.title;
      }
    }
  }
}

}  // namespace
}  // namespace vessora::testing
