#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/test/integration_test_support.h"
#include "platform/base/file_contents.h"
#include "platform/desktop/link_handler.h"
#include "testing/eventually.h"
#include "testing/tools/spawned_program.h"

namespace vessora {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::SpawnedProgram;

// Not a credential, but what a link's credential would be to a watcher.
const std::string kMarker = "c2lnbmluY3JlZGVudGlhbA" + std::to_string(::getpid());
const std::string kLink = "vessoravpn://customer?" + kMarker;

// The test's private session bus, as a desktop session's own programs see it.
class SessionBus {
 public:
  SessionBus() { sd_bus_open_user(&bus_); }
  ~SessionBus() { sd_bus_flush_close_unref(bus_); }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // What a desktop session gives the programs the bus starts.
  bool setActivationEnvironment(const std::map<std::string, std::string>& variables) {
    sd_bus_message* call = nullptr;
    if (!bus_ || sd_bus_message_new_method_call(bus_, &call, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "UpdateActivationEnvironment") < 0) {
      return false;
    }
    int result = sd_bus_message_open_container(call, 'a', "{ss}");
    for (const auto& [key, value] : variables) {
      if (result >= 0) result = sd_bus_message_append(call, "{ss}", key.c_str(), value.c_str());
    }
    if (result >= 0) result = sd_bus_message_close_container(call);
    if (result >= 0) result = sd_bus_call(bus_, call, 0, nullptr, nullptr);
    sd_bus_message_unref(call);
    return result >= 0;
  }

  std::optional<pid_t> ownerOf(const char* name) {
    sd_bus_message* reply = nullptr;
    std::uint32_t pid = 0;
    const bool found = bus_ &&
                       sd_bus_call_method(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          "GetConnectionUnixProcessID", nullptr, &reply, "s", name) >= 0 &&
                       sd_bus_message_read(reply, "u", &pid) >= 0;
    sd_bus_message_unref(reply);
    return found ? std::optional(static_cast<pid_t>(pid)) : std::nullopt;
  }

 private:
  sd_bus* bus_ = nullptr;
};

// The bus marks the programs it starts in their environment.
bool startedByTheBus(pid_t pid) {
  const std::string entries =
      '\0' + fileContents("/proc/" + std::to_string(pid) + "/environ").value_or("");
  return entries.find('\0' + std::string("DBUS_STARTER_BUS_TYPE=session") + '\0') != std::string::npos;
}

// The bundle's program on a private session bus.
class LinkActivationIntegrationTest : public ScratchDeploymentTest {};

// The desktop's opener holds the link it was handed (a browser puts it on
// that command line); no program of ours does, started by the bus for it.
TEST_F(LinkActivationIntegrationTest, LinksOpenedOnTheDesktopReachTheProgramOverTheBusAndNoOtherUserReadsThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "the watcher runs as a user of its own: needs root";
  ASSERT_TRUE(desktop::LinkHandler{}.install(VESSORA_APPLICATION));
  SessionBus bus;
  ASSERT_TRUE(bus.setActivationEnvironment({{"VESSORA_SETTINGS_FILE", std::getenv("VESSORA_SETTINGS_FILE")},
                                            // No display of whoever runs the tests.
                                            {"DISPLAY", ""}}));
  SpawnedProgram watcher("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                              VESSORA_COMMAND_LINE_WATCHER, "watch", kMarker, VESSORA_APPLICATION});
  ASSERT_TRUE(watcher.awaitLine("watching")) << ::testing::PrintToString(watcher.allLines());
  const std::filesystem::path store = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "VessoraVPN";

  std::set<std::string> openers;
  for (int start = 0; start < 30; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    SpawnedProgram opener("/usr/bin/gio", {"open", kLink});
    openers.insert(std::to_string(opener.pid()));
    ASSERT_EQ(opener.awaitEnd(30s), 0) << ::testing::PrintToString(opener.allLines());
    ASSERT_TRUE(eventually([] { return logged("navigate Route = customer"); }))
        << ::testing::PrintToString(loggedEvents());
    const auto owner = bus.ownerOf("io.vessora.main");
    ASSERT_TRUE(owner);
    // Not started by the opener, which would have given it the link as
    // its argument.
    EXPECT_TRUE(startedByTheBus(*owner));
    // Its quit is not what this test is about.
    ASSERT_EQ(::kill(*owner, SIGKILL), 0);
    ASSERT_TRUE(eventually([&] { return !bus.ownerOf("io.vessora.main"); }));
    // The next start's log on its own.
    std::filesystem::remove_all(store);
  }

  ASSERT_TRUE(watcher.signal(SIGTERM));
  ASSERT_EQ(watcher.awaitEnd(20s), 0);
  std::size_t witnessed = 0;
  for (const auto& line : watcher.allLines()) {
    if (line.rfind("hit ", 0) == 0) {
      const std::string pid = line.substr(4, line.find(' ', 4) - 4);
      EXPECT_TRUE(openers.count(pid)) << "read from " << line;
    }
    if (line.rfind("witnessed ", 0) == 0) witnessed = std::stoul(line.substr(10));
  }
  EXPECT_GE(witnessed, 30u) << "the watcher did not read the program's command lines";
}

// A terminal, or a desktop that starts the program by its Exec line, still
// puts the link in the arguments: the program wipes it before it does any
// work of its own. The time it stays readable is printed, not judged.
TEST_F(LinkActivationIntegrationTest, ALinkArgumentIsWipedBeforeTheProgramStartsAnyThread) {
  std::vector<long> exposures;
  for (int start = 0; start < 5; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    SpawnedProgram run(VESSORA_COMMAND_LINE_WATCHER, {"expose", kMarker, VESSORA_APPLICATION, kLink});
    const auto line = run.awaitLine("exposed ", 30s);
    ASSERT_TRUE(line) << ::testing::PrintToString(run.allLines());
    ASSERT_EQ(run.awaitEnd(40s), 0);
    // "exposed MICROSECONDS threads COUNT"
    const auto threads = line->find(" threads ");
    ASSERT_NE(threads, std::string::npos) << *line;
    // None when the wipe came before the first look.
    EXPECT_LE(std::stol(line->substr(threads + 9)), 1) << "the program ran threads before the wipe";
    exposures.push_back(std::stol(line->substr(8, threads - 8)));
  }
  std::sort(exposures.begin(), exposures.end());
  RecordProperty("exposure_us_median", std::to_string(exposures[exposures.size() / 2]));
  std::printf("link readable from exec to the wipe: %ld / %ld / %ld us (min / median / max)\n", exposures.front(),
              exposures[exposures.size() / 2], exposures.back());
}

}  // namespace
}  // namespace vessora
