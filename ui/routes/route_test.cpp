/*
 * Checks the text form of routes, the comparison of sign-in payloads and the delivery of routes
 * through a navigator. The text cases are a table of routes with their exact expected strings. The
 * delivery test runs under a manual clock, so queued main-queue work waits until the test lets it
 * run, and what happens before and after can be told apart.
 */
#include "ui/routes/route.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/dispatch/clock.h"
#include "ui/routes/navigator.h"

namespace vessora {
namespace {

using Modal = Route::ModalSettings;

TEST(RouteTest, TextForms) {
  const struct {
    Route route;
    const char* text;
  } cases[] = {
      {Route::hive(Route::Hive::check), "hive(check)"},
      {Route::hive(Route::Hive::install), "hive(install)"},
      {Route::killSwitch(Route::Killswitch::prepare), "killSwitch(prepare)"},
      {Route::login(Route::Login::Kind::authorize), "login(authorize)"},
      {Route::login(Route::Login::Kind::signoutPrefill), "login(signoutPrefill)"},
      // Credentials never reach the text (and so never the event log).
      {Route::login(Route::Login::authenticate("ann@example.com", "s3cret", true)), "login(authenticate)"},
      {Route::main(Route::Main::verifyAutologin), "main"},
      {Route::preference(Route::Preference::logs), "preference(Optional(logs))"},
      {Route::preference(std::nullopt), "preference(nil)"},
      {Route::navigate("https://vessora.net/pricing"), "navigate: https://vessora.net/pricing"},
      {Route::navigate("https://vessora.net/account?token=abc#top"), "navigate: https://vessora.net/account"},
      {Route::modal(Modal::makeClosable("Limit", "Say \"hi\"\n", "Upgrade", "https://vessora.net/up?u=1")),
       "modal: closable(title: \"Limit\", description: \"Say \\\"hi\\\"\\n\", buttonTitle: \"Upgrade\", "
       "action: Optional(https://vessora.net/up))"},
      {Route::modal(Modal::makeModal("T", "D", "B", std::nullopt)),
       "modal: modal(title: \"T\", description: \"D\", buttonTitle: \"B\", action: nil)"},
      {Route::modal(Modal::makeNotification(true, "N")), "modal: modalNotification(closable: true, title: \"N\")"},
      {Route::modal(Modal::makeImage("pic", "T", "B", std::nullopt)),
       "modal: image(named: \"pic\", title: \"T\", buttonTitle: \"B\", action: nil)"},
      {Route::show, "show"},
      {Route::undock, "undock"},
      {Route::customer, "customer"},
      {Route::disconnect, "disconnect"},
      {Route::notification, "notification"},
      {Route::menu, "menu"},
  };
  // Compares whole strings, so a change in punctuation, field order or escaping fails here too.
  for (const auto& c : cases) EXPECT_EQ(c.route.description(), c.text);
}

TEST(RouteTest, AuthenticateComparesItsWholePayload) {
  using Login = Route::Login;
  // Each unequal pair differs in one part only: first the submit flag, then the password.
  EXPECT_NE(Login::authenticate("a", "b", true), Login::authenticate("a", "b", false));
  EXPECT_NE(Login::authenticate("a", "b", true), Login::authenticate("a", "c", true));
  EXPECT_EQ(Login::authenticate("a", "b", true), Login::authenticate("a", "b", true));
  // The user name, password and flag are equal here, empty and false on both sides, so the kind
  // alone has to make the difference.
  EXPECT_NE(Login::authenticate("", "", false), Login(Login::Kind::authorize));
  EXPECT_EQ(Login(Login::Kind::clear), Login(Login::Kind::clear));
}

TEST(NavigatorTest, HandsRoutesOverLaterOnTheMainQueueInOrder) {
  dispatch::ManualClockScope time;
  std::vector<std::string> handled;
  // Const is enough to set a destination, since that changes the shared slot and not the
  // navigator. The copy is made before the destination is set, yet its route must arrive.
  const Navigator navigator;
  const Navigator copy = navigator;
  navigator.setDestination([&](const Route& route) { handled.push_back(route.description()); });
  navigator.navigate(Route::show);
  copy.navigate(Route::hive(Route::Hive::check));
  EXPECT_TRUE(handled.empty());  // never on the caller's stack
  time.runUntilIdle();
  EXPECT_EQ(handled, (std::vector<std::string>{"show", "hive(check)"}));

  // The route is posted while a destination exists, but the slot is empty by the time the block
  // runs.
  copy.navigate(Route::quit);
  navigator.setDestination({});
  time.runUntilIdle();  // gone before its turn: dropped
  // The temporary navigator is gone before its block runs; the block's own hold on the slot keeps
  // the lookup valid.
  Navigator().navigate(Route::menu);
  time.runUntilIdle();  // never had one
  EXPECT_EQ(handled.size(), 2u);
}

}  // namespace
}  // namespace vessora
