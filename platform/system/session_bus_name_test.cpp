#include "platform/system/session_bus_name.h"

#include <gtest/gtest.h>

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

    auto second = SessionBusName::claim(kName, {});
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().is(SessionBusNameError::ownedElsewhere));

    ASSERT_TRUE(SessionBusName::forward(kName, {"vessoravpn://customer", "https://x"}));
    ASSERT_TRUE(SessionBusName::forward(kName, {}));
    ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return !opened.empty() && reopened == 1; }));
    EXPECT_EQ(opened, (std::vector<std::vector<std::string>>{{"vessoravpn://customer", "https://x"}}));
  }
  // Released with its owner.
  auto owned = SessionBusName::isOwned(kName);
  ASSERT_TRUE(owned);
  EXPECT_FALSE(*owned);
  auto forwarded = SessionBusName::forward(kName, {"x"});
  ASSERT_FALSE(forwarded);
  EXPECT_TRUE(forwarded.error().is(SessionBusNameError::noOwner));
}

TEST(SessionBusNameTest, NamesTheBusCannotCarryAreRefused) {
  for (const char* name : {"", "single", ".io.vessora", "io..vessora", "io.vessora/x", "io.vessora.main "}) {
    auto claimed = SessionBusName::claim(name, {});
    ASSERT_FALSE(claimed) << name;
    EXPECT_TRUE(claimed.error().is(SessionBusNameError::invalidName));
  }
}

}  // namespace
}  // namespace vessora::system
