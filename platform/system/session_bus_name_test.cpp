/*
 * These tests run the bus-name class against a real session bus, with owner and callers in one
 * process. The first follows a name from claim through a refused second claim and forwarded calls
 * to its release. The second talks to the owner over raw sd-bus calls, as a desktop would.
 * Handlers are queued on the main queue, so a test must turn the main run loop before it can see
 * what they recorded.
 */
#include "platform/system/session_bus_name.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include "platform/dispatch/main_run_loop.h"

namespace vessora::system {
namespace {

constexpr const char* kName = "io.vessora.test.single";

TEST(SessionBusNameTest, OneOwnerTheOthersForwardToIt) {
  std::vector<std::vector<std::string>> opened;
  int reopened = 0;
  {
    auto first = SessionBusName::claim(kName, {[&](std::vector<std::string> urls) { opened.push_back(urls); },
                                               [&] { ++reopened; }});
    ASSERT_TRUE(first) << first.error().description();
    auto owned = SessionBusName::isOwned(kName);
    ASSERT_TRUE(owned);
    EXPECT_TRUE(*owned);

    // A claim opens its own bus connection, so the bus treats this one as a rival even within one
    // process.
    auto second = SessionBusName::claim(kName, {});
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().is(SessionBusNameError::ownedElsewhere));

    ASSERT_TRUE(SessionBusName::forward(kName, {"vessoravpn://customer", "https://x"}));
    ASSERT_TRUE(SessionBusName::forward(kName, {}));
    // Both forwards have returned by now, but that means the owner replied, not that its handlers
    // ran.
    ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return !opened.empty() && reopened == 1; }));
    EXPECT_EQ(opened, (std::vector<std::vector<std::string>>{{"vessoravpn://customer", "https://x"}}));
  }
  // Released with its owner.
  auto owned = SessionBusName::isOwned(kName);
  ASSERT_TRUE(owned);
  EXPECT_FALSE(*owned);
  // With the owner gone the call fails at the bus, and forward turns that error into noOwner.
  auto forwarded = SessionBusName::forward(kName, {"x"});
  ASSERT_FALSE(forwarded);
  EXPECT_TRUE(forwarded.error().is(SessionBusNameError::noOwner));
}

// What a desktop sends: the links with its platform data (a start-up
// token), at the path the name maps to; actions the entry does not declare
// are refused by name.
TEST(SessionBusNameTest, DesktopsReachTheOwnerThroughTheApplicationInterface) {
  std::vector<std::vector<std::string>> opened;
  auto owner = SessionBusName::claim(kName, {[&](std::vector<std::string> urls) { opened.push_back(urls); }, {}});
  ASSERT_TRUE(owner) << owner.error().description();
  sd_bus* bus = nullptr;
  ASSERT_GE(sd_bus_open_user(&bus), 0);
  // Gives back the name of the D-Bus error, or an empty string when the call succeeded.
  const auto call = [&](const char* method, auto... arguments) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_call_method(bus, kName, "/io/vessora/test/single", "org.freedesktop.Application", method, &error, nullptr,
                       arguments...);
    std::string name = error.name ? error.name : "";
    sd_bus_error_free(&error);
    return name;
  };
  // The numbers are element counts: one link, then one dictionary entry made of a key, the
  // variant's type "s" and its text.
  EXPECT_EQ(call("Open", "asa{sv}", 1, "vessoravpn://customer", 1, "activation-token", "s", "t0"), "");
  EXPECT_EQ(call("ActivateAction", "sava{sv}", "quit", 0, 0), SD_BUS_ERROR_NOT_SUPPORTED);
  // The signature lacks the dictionary, so sd-bus refuses the call before the handler runs, and
  // `opened` ends with one entry.
  EXPECT_EQ(call("Open", "as", 1, "vessoravpn://customer"), SD_BUS_ERROR_INVALID_ARGS);
  sd_bus_flush_close_unref(bus);
  ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, (std::vector<std::vector<std::string>>{{"vessoravpn://customer"}}));
}

TEST(SessionBusNameTest, NamesTheBusCannotCarryAreRefused) {
  // In turn: empty, no dot, leading dot, doubled dot, a slash, a trailing space. The name is
  // checked before a bus is opened.
  for (const char* name : {"", "single", ".io.vessora", "io..vessora", "io.vessora/x", "io.vessora.main "}) {
    auto claimed = SessionBusName::claim(name, {});
    ASSERT_FALSE(claimed) << name;
    EXPECT_TRUE(claimed.error().is(SessionBusNameError::invalidName));
  }
}

}  // namespace
}  // namespace vessora::system
