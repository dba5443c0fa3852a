#include <gtest/gtest.h>
#include <sqlite3.h>
#include <systemd/sd-bus.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/test/integration_test_support.h"
#include "platform/base/file_contents.h"
#include "platform/desktop/test_watcher.h"
#include "platform/system/command_runner.h"
#include "testing/e2e/desktop_hand.h"
#include "testing/eventually.h"
#include "testing/temp_folder.h"
#include "testing/tools/spawned_program.h"

namespace vessora {
namespace {

using namespace std::chrono_literals;

using testing::eventually;

// A mapped top-level window of the test's X server, as a window manager
// would see it.
struct TopLevel {
  std::string windowClass;
  bool overrideRedirect = false;
  int x = 0, y = 0, width = 0, height = 0;
};

std::vector<TopLevel> mappedWindows() {
  std::vector<TopLevel> out;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return out;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  const xcb_window_t* children = tree ? xcb_query_tree_children(tree) : nullptr;
  for (int i = 0; tree && i < xcb_query_tree_children_length(tree); ++i) {
    auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr);
    auto* name = xcb_get_property_reply(
        c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr);
    if (attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
      TopLevel w;
      if (name) {
        const std::string raw(static_cast<const char*>(xcb_get_property_value(name)),
                              static_cast<std::size_t>(xcb_get_property_value_length(name)));
        w.windowClass = raw.substr(raw.find('\0') + 1);
        w.windowClass = w.windowClass.substr(0, w.windowClass.find('\0'));
      }
      w.overrideRedirect = attributes->override_redirect;
      w.x = geometry->x;
      w.y = geometry->y;
      w.width = geometry->width;
      w.height = geometry->height;
      out.push_back(w);
    }
    std::free(attributes);
    std::free(geometry);
    std::free(name);
  }
  std::free(tree);
  xcb_disconnect(c);
  return out;
}

// The stored window style, or none before the settings record is saved.
std::optional<bool> storedDocked() {
  const std::string store = std::string(std::getenv("XDG_DATA_HOME")) + "/VessoraVPN/vsett.sql";
  std::optional<bool> docked;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // The application may be committing: a read waits for it rather than
    // finding nothing.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT isDocked FROM Settings", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      docked = sqlite3_column_int(statement, 0) != 0;
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return docked;
}

std::optional<TopLevel> ours(bool overrideRedirect) {
  for (const auto& w : mappedWindows()) {
    if (w.windowClass == "VessoraVPN" && w.overrideRedirect == overrideRedirect) return w;
  }
  return std::nullopt;
}

// How many times the running program logged `line`.
long timesLogged(const std::string& line) {
  const auto events = loggedEvents();
  return std::count(events.begin(), events.end(), line);
}

// The process that owns `name` on the session bus.
std::optional<pid_t> busOwner(const char* name) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return std::nullopt;
  sd_bus_message* reply = nullptr;
  std::uint32_t pid = 0;
  const bool found = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "GetConnectionUnixProcessID", nullptr, &reply, "s", name) >= 0 &&
                     sd_bus_message_read(reply, "u", &pid) >= 0;
  sd_bus_message_unref(reply);
  sd_bus_flush_close_unref(bus);
  return found ? std::optional(static_cast<pid_t>(pid)) : std::nullopt;
}

// xdg-open where it knows no desktop (a bare window manager, a panel
// without a session): it reads the entry's Exec line itself, splits it at
// its spaces and runs what it names with the link.
testing::SpawnedProgram genericXdgOpen(const std::string& link) {
  return testing::SpawnedProgram("/usr/bin/env", {"-u", "XDG_CURRENT_DESKTOP", "-u", "DESKTOP_SESSION", "-u",
                                                  "KDE_FULL_SESSION", "-u", "GNOME_DESKTOP_SESSION_ID", "-u",
                                                  "MATE_DESKTOP_SESSION_ID", "-u", "LXQT_SESSION_CONFIG", "-u",
                                                  "DESKTOP", "-u", "BROWSER", "/usr/bin/xdg-open", link});
}

// The bundle's program on the test's display and private session bus.
class DesktopIntegrationTest : public ScratchDeploymentTest {};

TEST_F(DesktopIntegrationTest, WithoutATrayTheWindowShowsLinksComeToItAndALaterTrayGetsTheItem) {
  testing::SpawnedProgram first(VESSORA_APPLICATION, {});
  ASSERT_TRUE(eventually([] { return ours(false).has_value(); })) << "no window on the display";
  const TopLevel window = *ours(false);
  EXPECT_GT(window.width, 100);
  EXPECT_GT(window.height, 100);

  // The registration runs beside the first screen, not before it.
  EXPECT_TRUE(eventually([] {
    return system::runCommand("/usr/bin/xdg-mime", {"query", "default", "x-scheme-handler/vessoravpn"}).output ==
           "io.vessora.main.desktop";
  }));
  const std::string text =
      fileContents(std::string(std::getenv("XDG_DATA_HOME")) + "/applications/io.vessora.main.desktop").value_or("");
  EXPECT_NE(text.find(std::string("Exec=") + VESSORA_APPLICATION + " %u"), std::string::npos) << text;

  testing::SpawnedProgram second(VESSORA_APPLICATION, {"vessoravpn://customer"});
  EXPECT_EQ(second.awaitEnd(30s), 0);

  // The window stood in for the missing tray; the person's style is kept.
  EXPECT_NE(storedDocked(), std::optional(false));

  desktop::test::TestWatcher watcher;
  ASSERT_TRUE(eventually([&] { return !watcher.registered().empty(); }));
  EXPECT_EQ(watcher.registered().front().rfind("org.kde.StatusNotifierItem-", 0), 0u);
  EXPECT_TRUE(eventually([] { return !ours(false).has_value(); })) << "docked again once a tray shows the item";

  ASSERT_TRUE(first.signal(SIGTERM));
  EXPECT_EQ(first.awaitEnd(30s), 0);
  EXPECT_FALSE(ours(false));
  EXPECT_NE(storedDocked(), std::optional(false));
}

// Asks the tray item to do what a click on it does.
bool clickTrayItem(const std::string& service) {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return false;
  const int called = sd_bus_call_method(bus, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                        "Activate", nullptr, nullptr, "ii", 640, 4);
  sd_bus_flush_close_unref(bus);
  return called >= 0;
}

TEST_F(DesktopIntegrationTest, AClickOnTheTrayItemOpensThePopoverUnderIt) {
  desktop::test::TestWatcher watcher;
  testing::SpawnedProgram app(VESSORA_APPLICATION, {});
  ASSERT_TRUE(eventually([&] { return !watcher.registered().empty(); })) << "the item never registered";
  const std::string service = watcher.registered().front();

  // The launch shows it, transient once the sign-in screen is in it: a
  // click on the item then closes it, and the next opens it under the click.
  ASSERT_TRUE(eventually([] { return logged("navigate Route = login(authorize)"); }))
      << ::testing::PrintToString(loggedEvents());
  ASSERT_TRUE(eventually([] { return ours(true).has_value(); })) << "no popover at launch";
  ASSERT_TRUE(clickTrayItem(service));
  EXPECT_TRUE(eventually([] { return !ours(true).has_value(); })) << "a click on the item left it up";
  ASSERT_TRUE(clickTrayItem(service));

  ASSERT_TRUE(eventually([] { return ours(true).has_value(); })) << "no popover on the display";
  const TopLevel popover = *ours(true);
  EXPECT_NEAR(popover.x + popover.width / 2, 640, 2);
  EXPECT_GE(popover.y, 4);
  EXPECT_LT(popover.y, 60);
  EXPECT_FALSE(ours(false)) << "docked: no window besides the popover";

  ASSERT_TRUE(app.signal(SIGTERM));
  EXPECT_EQ(app.awaitEnd(30s), 0);
}

TEST_F(DesktopIntegrationTest, ALinkOpenedByAnyDesktopsOpenerReachesTheRunningProgramOrStartsIt) {
  const std::string link = "vessoravpn://customer";
  const std::string arrived = "navigate Route = customer";
  {
    testing::SpawnedProgram running(VESSORA_APPLICATION, {});
    // The handler is registered beside the first screen.
    ASSERT_TRUE(eventually([] {
      return system::runCommand("/usr/bin/xdg-mime", {"query", "default", "x-scheme-handler/vessoravpn"}).output ==
             "io.vessora.main.desktop";
    }));
    ASSERT_TRUE(eventually([] { return busOwner("io.vessora.main").has_value(); }));
    for (const bool generic : {true, false}) {
      SCOPED_TRACE(generic ? "xdg-open" : "gio open");
      const long before = timesLogged(arrived);
      auto opener = generic ? genericXdgOpen(link) : testing::SpawnedProgram("/usr/bin/gio", {"open", link});
      ASSERT_EQ(opener.awaitEnd(30s), 0) << ::testing::PrintToString(opener.allLines());
      EXPECT_TRUE(eventually([&] { return timesLogged(arrived) > before; }))
          << ::testing::PrintToString(loggedEvents());
    }
    ASSERT_TRUE(running.signal(SIGTERM));
    ASSERT_EQ(running.awaitEnd(30s), 0);
  }

  // None runs: the opener starts it with the link, and waits for it.
  const long before = timesLogged(arrived);
  auto opener = genericXdgOpen(link);
  // An opener that could not start it ends at once.
  eventually([&] { return timesLogged(arrived) > before || opener.awaitEnd(0ms).has_value(); }, 60s);
  ASSERT_GT(timesLogged(arrived), before) << ::testing::PrintToString(opener.allLines());
  const auto started = busOwner("io.vessora.main");
  ASSERT_TRUE(started);
  ASSERT_EQ(::kill(*started, SIGTERM), 0);
  EXPECT_EQ(opener.awaitEnd(30s), 0) << ::testing::PrintToString(opener.allLines());
}

// Before sign-in nothing else quits it: the docked item has no menu and the
// sign-in screen none. Ctrl+Q is a person's hand on the keyboard here, in
// the window that stands in for a missing tray and in the popover under
// the tray's item.
TEST_F(DesktopIntegrationTest, CtrlQOnTheSignInScreenQuitsByTheQuitRoad) {
  for (const bool popover : {false, true}) {
    SCOPED_TRACE(popover ? "popover" : "window");
    std::filesystem::remove_all(std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "VessoraVPN");
    std::optional<desktop::test::TestWatcher> tray;
    if (popover) tray.emplace();
    testing::SpawnedProgram app(VESSORA_APPLICATION, {});
    ASSERT_TRUE(eventually([] { return logged("navigate Route = login(authorize)"); }))
        << ::testing::PrintToString(loggedEvents());
    // With a tray the launch shows the popover under its item.
    ASSERT_TRUE(eventually([&] { return ours(popover).has_value(); })) << "nothing on the display";
    const TopLevel shown = *ours(popover);
    testing::DesktopHand hand(std::getenv("DISPLAY"));
    ASSERT_TRUE(hand.connected());
    hand.moveTo(shown.x + shown.width / 2, shown.y + shown.height / 2);
    ASSERT_TRUE(hand.key('q', true));
    EXPECT_EQ(app.awaitEnd(30s), 0) << "still running after Ctrl+Q";
    EXPECT_TRUE(logged("navigate Route = quit")) << ::testing::PrintToString(loggedEvents());
  }
}

}  // namespace
}  // namespace vessora
