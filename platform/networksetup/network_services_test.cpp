/*
 * Checks filtering, naming and listing on made-up links, so the results do not depend on the
 * devices of the machine.
 */
#include "platform/networksetup/network_services.h"

#include <gtest/gtest.h>
#include <net/if_arp.h>

namespace vessora::netsetup {
namespace {

TEST(NetworkServices, HardwareLinksAreEthernetDevicesAndCableEnds) {
  // The rejected rows fail for different reasons: lo and tun0 by type, ifb0 and br0 by kind, and
  // the last by its empty name.
  const std::vector<LinkFacts> listing = {
      {"lo", ARPHRD_LOOPBACK, ""},       {"ifb0", ARPHRD_ETHER, "ifb"},   {"br0", ARPHRD_ETHER, "bridge"},
      {"tun0", ARPHRD_NONE, "tun"},      {"wlp2s0", ARPHRD_ETHER, ""},    {"veth-c", ARPHRD_ETHER, "veth"},
      {"eth0", ARPHRD_ETHER, ""},        {"", ARPHRD_ETHER, ""},
  };
  const auto links = hardwareLinks(listing, [](const std::string& name) { return name == "wlp2s0"; });
  ASSERT_EQ(links.size(), 3u);
  EXPECT_EQ(links[0].name, "wlp2s0");
  EXPECT_TRUE(links[0].wireless);
  EXPECT_EQ(links[1].name, "veth-c");
  EXPECT_EQ(links[2].name, "eth0");
  EXPECT_FALSE(links[2].wireless);
}

TEST(NetworkServices, DefaultRouteFirstAndNumberedPerPort) {
  const std::vector<LinkInfo> links = {{"wlp2s0", true}, {"enp1s0", false}, {"eth1", false}};
  // eth1 comes last in the input but moves to the front, which makes it "Ethernet" and leaves
  // enp1s0 as "Ethernet 2". Wi-Fi has its own count and stays unnumbered.
  EXPECT_EQ(networkServices(links, "eth1"), (std::vector<NetworkService>{
                                                {"Ethernet", "Ethernet", "eth1"},
                                                {"Wi-Fi", "Wi-Fi", "wlp2s0"},
                                                {"Ethernet 2", "Ethernet", "enp1s0"},
                                            }));
}

TEST(NetworkServices, ListingHasOneBlockPerService) {
  // The asterisk line is fixed text, and the last block ends with a blank line too.
  EXPECT_EQ(serviceOrderListing({{"Ethernet", "Ethernet", "eth0"}, {"Wi-Fi", "Wi-Fi", "wlan0"}}),
            "An asterisk (*) denotes that a network service is disabled.\n"
            "(1) Ethernet\n(Hardware Port: Ethernet, Device: eth0)\n\n"
            "(2) Wi-Fi\n(Hardware Port: Wi-Fi, Device: wlan0)\n\n");
}

}  // namespace
}  // namespace vessora::netsetup
