/*
 * Checks record identity, delayed emission, lookup and the refresh timer of InterfaceAddress
 * against a manual clock and a fake interface list. Tests change the list, refresh or advance the
 * clock, then drain the main queue before looking at what followers heard.
 */
#include "vpn/traffic/interface_address.h"

#include <gtest/gtest.h>

#include "platform/dispatch/clock.h"

namespace vessora {
namespace {

class InterfaceAddressTest : public ::testing::Test {
 protected:
  dispatch::ManualClockScope time;
  std::vector<net::InterfaceStatistics> system = {{"lo", 10, 10}, {"utun3", 100, 50}};
  // The reader reads system at each scan, so assigning a new list is enough to move the counters.
  std::shared_ptr<InterfaceAddress> interfaces = std::make_shared<InterfaceAddress>([this] { return system; });
};

TEST_F(InterfaceAddressTest, RecordsAreUpdatedInPlaceAndEmitLaterOnTheMainQueue) {
  // This first lookup scans and stores lo and utun3, which leaves utun4 as the only new name
  // later.
  const auto utun = interfaces->record("utun3");
  ASSERT_TRUE(utun);
  std::vector<std::uint64_t> heard;
  utun->statistic.subscribe([&](const InterfaceAddress::Counters& counters) {
    EXPECT_EQ(counters.name, "utun3");
    EXPECT_EQ(counters.sent, 70u);
    heard.push_back(counters.received);
    return true;
  });

  system = {{"lo", 10, 10}, {"utun3", 900, 70}, {"utun4", 5, 5}};
  const auto added = interfaces->refresh();
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]->name, "utun4");
  EXPECT_EQ(interfaces->record("utun3"), utun);
  EXPECT_EQ(utun->received, 900u);
  EXPECT_EQ(utun->sent, 70u);
  EXPECT_TRUE(heard.empty());
  time.runUntilIdle();
  EXPECT_EQ(heard, std::vector<std::uint64_t>{900});

  // A vanished interface keeps its last counters and no longer emits.
  system = {{"lo", 11, 11}, {"utun4", 6, 6}};
  // Both names are known by now, so nothing counts as new.
  EXPECT_TRUE(interfaces->refresh().empty());
  time.runUntilIdle();
  EXPECT_EQ(heard.size(), 1u);
  EXPECT_EQ(utun->received, 900u);
  EXPECT_EQ(interfaces->record("utun4")->received, 6u);
}

TEST_F(InterfaceAddressTest, ANameNotInAPopulatedListIsNotRescannedFor) {
  int scans = 0;
  auto counted = std::make_shared<InterfaceAddress>([&] {
    ++scans;
    return system;
  });
  EXPECT_FALSE(counted->record("tun0"));
  EXPECT_FALSE(counted->record("tun0"));
  // The first miss filled the list; the second searched it without reading again.
  EXPECT_EQ(scans, 1);
}

TEST_F(InterfaceAddressTest, RefreshesEveryThreeSecondsOnceStarted) {
  const auto utun = interfaces->record("utun3");
  int heard = 0;
  utun->statistic.subscribe([&](const InterfaceAddress::Counters&) { return ++heard, true; });
  interfaces->startRefreshing();
  interfaces->startRefreshing();  // one timer only
  time.advance(dispatch::seconds(2.9));
  EXPECT_EQ(heard, 0);
  time.advance(dispatch::seconds(0.1));
  time.runUntilIdle();
  EXPECT_EQ(heard, 1);
  // Six more seconds hold two more intervals of 3, so 1 + 2 = 3 emissions.
  time.advance(dispatch::seconds(6));
  time.runUntilIdle();
  EXPECT_EQ(heard, 3);
}

}  // namespace
}  // namespace vessora
