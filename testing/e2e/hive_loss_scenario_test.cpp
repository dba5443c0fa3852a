// The hive killed outright under an OpenVPN tunnel, as a person watching
// the window sees it: while the automatic connect brings the tunnel up, the
// connection panel may then show a passing state ("Reconnecting…",
// "Connecting…") only while a connect is under way; once connected, the
// tunnel's exit address does not outlive it. Killed as connects over IKEv2
// begin, the hive is found again each time and Connect still connects; and
// killed as the first IKEv2 tunnel of a start comes up, the next Connect
// connects and the press after it disconnects.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "testing/e2e/hand_scenario.h"

namespace vessora::testing {
namespace {

using namespace std::chrono_literals;

// The connection panel's status colours: a passing state, connected, not
// connected.
constexpr std::uint32_t kProgressText = 0xffc341;
constexpr std::uint32_t kConnectedText = 0x28d799;
constexpr std::uint32_t kDisconnectedText = 0xe43b69;
// Where the connection panel writes the public address: right of the
// padlock, on the line under the status.
constexpr int kAddressX = 150, kAddressY = 163;

enum class Shown { progress, connected, disconnected, none };

const char* describe(Shown shown) {
  switch (shown) {
    case Shown::progress: return "a passing state";
    case Shown::connected: return "connected";
    case Shown::disconnected: return "not connected";
    case Shown::none: return "no status";
  }
  return "";
}

// The status the picture's text colour says; the one with most pixels.
Shown statusIn(const DesktopHand::Picture& picture) {
  const auto pixelsOf = [&](std::uint32_t color) {
    return std::count_if(picture.pixels.begin(), picture.pixels.end(),
                         [&](std::uint32_t pixel) { return near(pixel, color); });
  };
  const std::pair<long, Shown> counted[] = {{pixelsOf(kProgressText), Shown::progress},
                                            {pixelsOf(kConnectedText), Shown::connected},
                                            {pixelsOf(kDisconnectedText), Shown::disconnected}};
  const auto most = std::max_element(std::begin(counted), std::end(counted));
  // A status line is a few hundred pixels of its colour; stray ones are noise.
  return most->first >= 40 ? most->second : Shown::none;
}

class HiveLossScenario : public HandScenario {
 protected:
  HiveLossScenario() : HandScenario(ProductWorld::Options{.openVPN = true}) {}

  // Signed in once, then started again with `settings` stored: its popover.
  void startShown(const ProductWorld::ConnectionSettings& settings, std::optional<DesktopHand::TopLevel>& shown) {
    ASSERT_TRUE(world.storeCredentials());
    world.startOnDisplay(display.name());
    ASSERT_TRUE(world.awaitEvent("navigate Route = main", 90s)) << ::testing::PrintToString(world.events());
    ASSERT_EQ(world.quit(120s), 0);
    ASSERT_TRUE(world.storeConnectionSettings(settings));
    ASSERT_NO_FATAL_FAILURE(startAgainShown(shown));
  }

  // Starts the program again on the display: its popover. The earlier
  // start's item stays on the watcher's list: the new one is the one after it.
  void startAgainShown(std::optional<DesktopHand::TopLevel>& shown) {
    mark_ = world.lastEventMark();
    const auto known = tray->itemCount();
    world.startOnDisplay(display.name());
    const auto item = tray->awaitItem(60s, known);
    ASSERT_TRUE(item);
    shown = popover(*item);
    ASSERT_TRUE(shown) << "no popover on the display";
  }

  std::size_t count(const std::string& prefix) const {
    const auto events = world.eventsAfter(mark_);
    return static_cast<std::size_t>(std::count_if(
        events.begin(), events.end(), [&](const auto& event) { return event.second.starts_with(prefix); }));
  }
  std::string dump() const {
    std::string text;
    for (const auto& [at, line] : world.eventsAfter(mark_)) text += "\n  " + std::to_string(at) + " " + line;
    return text;
  }

  // Whether an event of this start's after `mark` starts with `prefix`
  // (the log keeps only its newest records: a long scenario counts from a
  // recent mark).
  bool loggedAfter(long mark, const std::string& prefix) const {
    const auto events = world.eventsAfter(mark);
    return std::any_of(events.begin(), events.end(), [&](const auto& event) { return event.second.starts_with(prefix); });
  }

  // The application's last lines, for a failure's message.
  std::string applicationTail() {
    const auto lines = world.application().allLines();
    std::string text;
    for (auto line = lines.size() > 80 ? lines.end() - 80 : lines.begin(); line != lines.end(); ++line) {
      text += "\n  > " + *line;
    }
    return text;
  }

  // Presses the connection panel's button where two looks in a row find it.
  bool pressTheButton(const DesktopHand::TopLevel& shown) {
    std::optional<DesktopHand::Box> button, before;
    if (!eventually([&] {
          before = std::exchange(button, std::nullopt);
          const auto picture = hand->capture(shown.id);
          if (!picture || !showsConnectButton(*picture)) return false;
          button = bandOf(*picture, kConnectButtonFace, 25);
          return button == before;
        })) {
      return false;
    }
    // The button is round: as wide as the band of its face is high.
    hand->click(shown.frame.x + button->x + button->height / 2, shown.frame.y + button->midY());
    return true;
  }

  long mark_ = 0;
};

TEST_F(HiveLossScenario, AHiveKilledWhileConnectingShowsNoPassingStateWithoutAConnectUnderWay) {
  std::optional<DesktopHand::TopLevel> shown;
  ASSERT_NO_FATAL_FAILURE(startShown({.preferredServer = 1}, shown));
  const auto status = [&] {
    const auto picture = hand->capture(shown->id);
    return picture ? statusIn(*picture) : Shown::none;
  };
  // The automatic connect has begun and OpenVPN is on its way up.
  ASSERT_TRUE(eventually([&] { return count("Config ") > 0; }, 90s)) << dump();
  ASSERT_EQ(count("statistic.vpnConnect"), 0u) << "connected before the hive could be killed" << dump();
  ASSERT_TRUE(world.killHive());
  // A move to another server shows "Reconnecting…" for its 5.42 s and its
  // connect; a passing state that outlasts both with no connect begun
  // since is one nothing is in.
  constexpr auto kLongestPassing = 20s;
  auto configs = count("Config ");
  std::optional<std::chrono::steady_clock::time_point> passingSince;
  Shown last = Shown::none;
  for (const auto end = std::chrono::steady_clock::now() + 50s; std::chrono::steady_clock::now() < end;) {
    last = status();
    const auto now = std::chrono::steady_clock::now();
    if (last != Shown::progress) {
      passingSince.reset();
    } else if (!passingSince || count("Config ") != configs) {
      passingSince = now;
      configs = count("Config ");
    }
    ASSERT_FALSE(passingSince && now - *passingSince > kLongestPassing)
        << "a passing state with no connect under way" << dump() << world.hiveLog();
    std::this_thread::sleep_for(500ms);
  }
  EXPECT_NE(last, Shown::progress) << describe(last) << dump();

  ASSERT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
  EXPECT_TRUE(eventually([&] { return world.openVPNProcesses().empty(); }, 20s)) << "OpenVPN outlives the quit";
}

// With the kill switch on, no location can be had outside a tunnel: a
// tunnel lost with its hive must not leave its exit address beside "Not
// connected".
TEST_F(HiveLossScenario, AHiveKilledWhileConnectedLeavesNoExitAddressBesideNotConnected) {
  std::optional<DesktopHand::TopLevel> shown;
  ASSERT_NO_FATAL_FAILURE(startShown({.preferredServer = 1, .killSwitch = true}, shown));
  const auto status = [&] {
    const auto picture = hand->capture(shown->id);
    return picture ? statusIn(*picture) : Shown::none;
  };
  // The address line, right of the padlock, whose picture changes with it.
  const auto addressLine = [&]() -> std::optional<std::vector<std::uint32_t>> {
    const auto picture = hand->capture(shown->id);
    if (!picture || picture->width < 300 || picture->height < kAddressY + 8) return std::nullopt;
    std::vector<std::uint32_t> line;
    for (int y = kAddressY - 8; y < kAddressY + 8; ++y) {
      for (int x = kAddressX; x < 300; ++x) line.push_back(picture->at(x, y));
    }
    return line;
  };
  ASSERT_TRUE(eventually([&] { return count("statistic.vpnConnect") > 0; }, 90s)) << dump();
  std::optional<std::vector<std::uint32_t>> exit, again;
  // Connected, and the location seen through the tunnel shown.
  ASSERT_TRUE(eventually([&] {
    std::this_thread::sleep_for(1s);
    again = std::exchange(exit, addressLine());
    return status() == Shown::connected && exit && exit == again;
  }, 30s)) << describe(status());

  ASSERT_TRUE(world.killHive());
  ASSERT_TRUE(eventually([&] { return status() == Shown::disconnected; }, 30s)) << describe(status()) << dump();
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(status(), Shown::disconnected);
  EXPECT_NE(addressLine(), exit) << "the tunnel's exit address beside not connected" << dump();

  ASSERT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
}

// The hive killed as each of ten connects over IKEv2 begins, whatever the
// application asked it at that moment: the helper link finds each hive
// the supervisor brings back, and the press after the last kill connects.
TEST_F(HiveLossScenario, AHiveKilledAsAnIKEv2ConnectBeginsTenTimesLeavesAConnectThatConnects) {
  std::optional<DesktopHand::TopLevel> shown;
  // The protocol left automatic connects over IKEv2; nothing connects
  // without a press.
  ASSERT_NO_FATAL_FAILURE(startShown({.preferredServer = 0, .vpnType = std::nullopt}, shown));
  ASSERT_TRUE(eventually([&] { return count("navigate Route = main") > 0; }, 90s)) << dump();
  const auto status = [&] {
    const auto picture = hand->capture(shown->id);
    return picture ? statusIn(*picture) : Shown::none;
  };
  // Not connected, with no connect under way: a press connects. A connect
  // that came up all the same is ended first.
  const auto notConnected = [&] {
    if (!eventually([&] { return status() == Shown::disconnected || status() == Shown::connected; }, 90s)) return false;
    if (status() == Shown::connected && !pressTheButton(*shown)) return false;
    return eventually([&] { return status() == Shown::disconnected; }, 60s);
  };
  // The supervisor gives up a service started five times within ten
  // seconds, as systemd does: the kills come no faster than a person's.
  auto lastKill = std::chrono::steady_clock::now();
  for (int kill = 1; kill <= 10; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    ASSERT_TRUE(notConnected()) << describe(status()) << dump() << applicationTail() << world.hiveLog();
    std::this_thread::sleep_until(lastKill + 3s);
    const auto pressed = world.lastEventMark();
    ASSERT_TRUE(pressTheButton(*shown)) << "no connection panel button";
    ASSERT_TRUE(eventually([&] { return loggedAfter(pressed, "Config "); }, 60s)) << dump();
    const auto killed = world.lastEventMark();
    ASSERT_TRUE(world.killHive()) << world.hiveLog();
    lastKill = std::chrono::steady_clock::now();
    // Its supervisor brings a new hive within about a second.
    ASSERT_TRUE(eventually([&] { return loggedAfter(killed, "Helper link state = connected"); }, 30s))
        << "the helper link never reached the restarted hive" << dump() << world.hiveLog();
  }
  ASSERT_TRUE(notConnected()) << describe(status()) << dump() << applicationTail() << world.hiveLog();
  const auto pressed = world.lastEventMark();
  ASSERT_TRUE(pressTheButton(*shown)) << "no connection panel button";
  EXPECT_TRUE(eventually([&] { return loggedAfter(pressed, "statistic.vpnConnect Protocol = ikev2"); }, 90s))
      << "the last connect did not connect" << dump() << world.hiveLog();
  EXPECT_TRUE(eventually([&] { return status() == Shown::connected; }, 30s)) << describe(status());

  ASSERT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
  EXPECT_TRUE(eventually([&] { return world.ikeDaemonProcesses().empty(); }, 20s)) << "the IKE daemon outlives the quit";
}

// The hive killed as the first IKEv2 tunnel of a start comes up, in a fresh
// start each time: the IKE daemon it leaves behind keeps the tunnel until
// the next hive stops it, so the location asked as the tunnel reads down
// may come through it. Whatever was seen through that tunnel, the next
// Connect reads "Connected" and the press after it ends the tunnel.
TEST_F(HiveLossScenario, AHiveKilledAsTheFirstIKEv2TunnelOfAStartComesUpLeavesAConnectThatConnectsAndEnds) {
  std::optional<DesktopHand::TopLevel> shown;
  // The protocol left automatic connects over IKEv2; nothing connects
  // without a press.
  ASSERT_NO_FATAL_FAILURE(startShown({.preferredServer = 0, .vpnType = std::nullopt}, shown));
  const auto status = [&] {
    const auto picture = hand->capture(shown->id);
    return picture ? statusIn(*picture) : Shown::none;
  };
  const auto tunnelsUp = [&] {
    const auto log = world.hiveLog();
    std::size_t found = 0;
    for (auto at = log.find("the IKEv2 tunnel came up"); at != std::string::npos;
         at = log.find("the IKEv2 tunnel came up", at + 1)) {
      ++found;
    }
    return found;
  };
  // A connect's location is measured through its tunnel, and asked again
  // for five seconds while it still shows the address from before: a
  // "Connected" that takes longer than that and its requests is stuck.
  constexpr auto kConnected = 45s;
  constexpr int kStarts = 10;
  for (int start = 1; start <= kStarts; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    if (start > 1) {
      ASSERT_EQ(world.quit(120s), 0) << applicationTail();
      ASSERT_NO_FATAL_FAILURE(startAgainShown(shown));
    }
    ASSERT_TRUE(eventually([&] { return status() == Shown::disconnected; }, 90s)) << describe(status()) << dump();
    const auto up = tunnelsUp();
    const auto pressed = world.lastEventMark();
    ASSERT_TRUE(pressTheButton(*shown)) << "no connection panel button";
    ASSERT_TRUE(eventually([&] { return loggedAfter(pressed, "Config "); }, 60s)) << dump();
    ASSERT_TRUE(eventually([&] { return tunnelsUp() > up; }, 60s, 2ms)) << world.hiveLog();
    const auto killed = world.lastEventMark();
    ASSERT_TRUE(world.killHive()) << world.hiveLog();
    ASSERT_TRUE(eventually([&] { return loggedAfter(killed, "Helper link state = connected"); }, 30s))
        << "the helper link never reached the restarted hive" << dump() << world.hiveLog();
    // Not connected; or connected, when the tunnel's report beat the kill.
    ASSERT_TRUE(eventually([&] { return status() == Shown::disconnected || status() == Shown::connected; }, 60s))
        << describe(status()) << dump() << applicationTail();
    if (status() == Shown::connected) {
      ASSERT_TRUE(pressTheButton(*shown));
      ASSERT_TRUE(eventually([&] { return status() == Shown::disconnected; }, 60s)) << describe(status()) << dump();
    }

    ASSERT_TRUE(pressTheButton(*shown)) << "no connection panel button";
    ASSERT_TRUE(eventually([&] { return status() == Shown::connected; }, kConnected))
        << "the connect after the kill reads " << describe(status()) << dump() << applicationTail();
    ASSERT_TRUE(pressTheButton(*shown));
    ASSERT_TRUE(eventually([&] { return status() == Shown::disconnected; }, 30s))
        << "the press did not end the tunnel: " << describe(status()) << dump();
  }
  ASSERT_EQ(world.quit(120s), 0) << ::testing::PrintToString(world.application().allLines());
  EXPECT_TRUE(eventually([&] { return world.ikeDaemonProcesses().empty(); }, 20s)) << "the IKE daemon outlives the quit";
}

}  // namespace
}  // namespace vessora::testing
