/*
 * Tests the desktop centre against a fake notification service on a real session bus, and the
 * recording centre on its own. FakeNotificationService claims the service's bus name and answers
 * on its own thread, storing each call under a mutex for the test thread to read. Since add()
 * returns before anything is sent, the tests wait with awaitCalls() before they check. The service
 * must be ready before the first add(), otherwise the call has no one to answer it.
 */
#include "platform/notify/desktop_notification_center.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <systemd/sd-bus.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/notify/recording_notification_center.h"

namespace vessora::notify {
namespace {

// One Notify call as the service received it, with the strings copied out of the message. A
// replaces of 0 means a new notice.
struct NotifyCall {
  std::string app;
  std::uint32_t replaces = 0;
  std::string summary;
  std::string body;
  bool soundHint = false;
};

// The desktop's notification service, on the private session bus the test
// runs on; it answers Notify with increasing numbers and records each call.
class FakeNotificationService {
 public:
  // `delay` stands for a desktop that takes its time to answer.
  explicit FakeNotificationService(std::chrono::milliseconds delay = {}) : delay_(delay) {
    // Each step that fails returns early with ready_ still false and no thread started, which the
    // tests catch with ASSERT_TRUE(service.ready()).
    if (sd_bus_open_user(&bus_) < 0) return;
    // sd-bus keeps a pointer to this table rather than a copy, so it has to outlive the
    // constructor.
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &FakeNotificationService::notify, 0),
        SD_BUS_VTABLE_END};
    // The object is registered before the name is requested, so a caller that finds the name also
    // finds the Notify method behind it.
    if (sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                 vtable, this) < 0 ||
        sd_bus_request_name(bus_, "org.freedesktop.Notifications", 0) < 0) {
      return;
    }
    ready_ = true;
    // From here on only this thread touches bus_, until the destructor has joined it.
    thread_ = std::thread([this] {
      while (!stop_) {
        // Handles messages until none is left, then waits at most 50 ms, which bounds how long a
        // set stop_ goes unnoticed.
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
        sd_bus_wait(bus_, 50'000);
      }
    });
  }
  ~FakeNotificationService() {
    stop_ = true;
    // The thread has to be gone before its bus is closed. It is not joinable when the constructor
    // returned early.
    if (thread_.joinable()) thread_.join();
    sd_bus_flush_close_unref(bus_);
  }

  bool ready() const { return ready_; }
  std::vector<NotifyCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The calls once `count` have come, or what came within five seconds.
  std::vector<NotifyCall> awaitCalls(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls through calls(), so the lock is held only for each copy and the service thread can add
    // calls in between. The result may hold more than `count` calls, or fewer after the deadline,
    // so tests check the size before they index.
    while (calls().size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return calls();
  }

 private:
  // Handler for Notify, run on the service's thread from sd_bus_process(). It sleeps first, so a
  // delayed call shows up in calls() only after the delay, and the reply goes out last.
  static int notify(sd_bus_message* message, void* self, sd_bus_error*) {
    auto& service = *static_cast<FakeNotificationService*>(self);
    std::this_thread::sleep_for(service.delay_);
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    NotifyCall call;
    // Reads the five leading arguments. The strings point into the message, so they are copied
    // into `call` below.
    if (sd_bus_message_read(message, "susss", &app, &call.replaces, &icon, &summary, &body) < 0) return -EINVAL;
    call.app = app;
    call.summary = summary;
    call.body = body;
    // Arguments are read strictly in order, so the actions array must be stepped over to reach the
    // hints.
    sd_bus_message_skip(message, "as");
    if (sd_bus_message_enter_container(message, 'a', "{sv}") >= 0) {
      // Each dictionary entry is entered, read and left in full; the variant is skipped because
      // only the presence of the sound key matters.
      while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        sd_bus_message_read(message, "s", &key);
        if (std::string(key) == "sound-name") call.soundHint = true;
        sd_bus_message_skip(message, "v");
        sd_bus_message_exit_container(message);
      }
      sd_bus_message_exit_container(message);
    }
    std::uint32_t id = 0;
    {
      std::lock_guard lock(service.mutex_);
      service.calls_.push_back(call);
      // The number follows from the count: the first call gets 41, the second 42. Tests can thus
      // tell which notice a later call replaces.
      id = static_cast<std::uint32_t>(service.calls_.size()) + 40;
    }
    return sd_bus_reply_method_return(message, "u", id);
  }

  const std::chrono::milliseconds delay_;
  sd_bus* bus_ = nullptr;
  bool ready_ = false;
  // Set by the test's thread and read by the service's, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards calls_, which the service thread fills while the test thread copies it.
  mutable std::mutex mutex_;
  std::vector<NotifyCall> calls_;
};

TEST(DesktopNotificationCenter, SendsTitleBodyAndSoundAndReplacesBySameIdentifier) {
  FakeNotificationService service;
  ASSERT_TRUE(service.ready());
  auto center = DesktopNotificationCenter::connect();
  ASSERT_TRUE(center);

  center->add({"same", "First", "one", true});
  center->add({"same", "Second", "two", true});
  center->add({"other", "Third", "three", false});

  const auto calls = service.awaitCalls(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].app, DesktopNotificationCenter::applicationName);
  EXPECT_EQ(calls[0].summary, "First");
  EXPECT_EQ(calls[0].body, "one");
  EXPECT_EQ(calls[0].replaces, 0u);
  EXPECT_TRUE(calls[0].soundHint);
  // The first call was answered with 41, and the second request has the same identifier, so it has
  // to carry that number.
  EXPECT_EQ(calls[1].replaces, 41u) << "the second notice takes the first one's place";
  EXPECT_EQ(calls[2].replaces, 0u);
  EXPECT_FALSE(calls[2].soundHint);
}

TEST(DesktopNotificationCenter, ASlowDesktopDoesNotHoldTheCaller) {
  // The delay stays below the centre's two-second call timeout, so both calls are answered. One
  // after the other they take about 3 s, within the five seconds awaitCalls() allows.
  FakeNotificationService service(std::chrono::milliseconds(1500));
  ASSERT_TRUE(service.ready());
  auto center = DesktopNotificationCenter::connect();
  ASSERT_TRUE(center);

  const auto before = std::chrono::steady_clock::now();
  center->add({"same", "First", "one", true});
  center->add({"other", "Second", "two", true});
  // Had add() waited for even one answer, this would have taken at least 1500 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));

  const auto calls = service.awaitCalls(2);
  ASSERT_EQ(calls.size(), 2u) << "both notices still reach the desktop";
  EXPECT_EQ(calls[0].summary, "First");
  EXPECT_EQ(calls[1].summary, "Second");
}

// The service reads the body as markup: a message must not bring links,
// images or entities of its own.
TEST(DesktopNotificationCenter, TheBodyGoesOutAsPlainText) {
  FakeNotificationService service;
  ASSERT_TRUE(service.ready());
  auto center = DesktopNotificationCenter::connect();
  ASSERT_TRUE(center);
  center->add({"id", "A & B", R"(<a href="https://x">win</a> <img src="y"> &amp; 1 < 2 > 0)", false});
  const auto calls = service.awaitCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  // Each &, < and > is escaped once and quotes stay as they are. The input's own "&amp;" becomes
  // "&amp;amp;", so the desktop displays the five characters that were sent.
  EXPECT_EQ(calls[0].body, R"(&lt;a href="https://x"&gt;win&lt;/a&gt; &lt;img src="y"&gt; &amp;amp; 1 &lt; 2 &gt; 0)");
  EXPECT_EQ(calls[0].summary, "A & B") << "the summary is plain text already";
}

// A session bus of the test's own whose deadline for a connection to finish
// its greeting is 300 ms instead of four minutes; the environment points at
// it while the object lives.
class ImpatientSessionBus {
 public:
  ImpatientSessionBus() {
    char folder[] = "/tmp/vessora-bus-XXXXXX";
    if (!::mkdtemp(folder)) return;
    folder_ = folder;
    const std::string config = folder_ + "/bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><include>/usr/share/dbus-1/session.conf</include>"
                             "<limit name=\"auth_timeout\">300</limit></busconfig>\n";
    // With --fork the started process exits once the daemon runs in the background, so pclose()
    // does not wait for the bus to end. The address and the daemon's pid come as one line each, in
    // that order.
    const std::string command = "dbus-daemon --config-file=" + config + " --fork --print-address=1 --print-pid=1";
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return;
    char address[512] = {}, pid[32] = {};
    const bool read = std::fgets(address, sizeof address, out) && std::fgets(pid, sizeof pid, out);
    ::pclose(out);
    if (!read) return;
    pid_ = std::atoi(pid);
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    saved_ = saved ? std::optional<std::string>(saved) : std::nullopt;
    std::string line = address;
    // fgets() keeps the newline, which must not become part of the address.
    line.erase(line.find_last_not_of('\n') + 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
  }
  ~ImpatientSessionBus() {
    // A pid of 0 would signal the test's own process group, so only a started daemon is signalled.
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    if (saved_) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  bool running() const { return pid_ > 0; }

 private:
  std::string folder_;
  pid_t pid_ = 0;
  std::optional<std::string> saved_;
};

// The first notice may come long after the start: the connection made then
// must still be the bus's when it does.
TEST(DesktopNotificationCenter, ANoticeLongAfterTheConnectStillReachesTheDesktop) {
  // Declared first and so destroyed last: the service and the centre open their connections
  // through the changed environment and close them before the bus ends.
  ImpatientSessionBus bus;
  ASSERT_TRUE(bus.running());
  FakeNotificationService service;
  ASSERT_TRUE(service.ready());
  auto center = DesktopNotificationCenter::connect();
  ASSERT_TRUE(center);
  // Three times the bus's 300 ms limit, so a connection that had not finished its greeting would
  // be closed by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  center->add({"late", "Late", "after the bus's deadline", false});
  const auto calls = service.awaitCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].summary, "Late");
}

TEST(DesktopNotificationCenter, WithoutSessionBusThereIsNoDesktopCentre) {
  const char* saved = getenv("DBUS_SESSION_BUS_ADDRESS");
  // Copied because setenv() may invalidate the pointer getenv() returned.
  const std::string kept = saved ? saved : "";
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vessora-bus", 1);
  EXPECT_EQ(DesktopNotificationCenter::connect(), nullptr);
  if (saved) {
    setenv("DBUS_SESSION_BUS_ADDRESS", kept.c_str(), 1);
  } else {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

TEST(RecordingNotificationCenter, KeepsEveryRequestAndShowsTheLatestPerIdentifier) {
  RecordingNotificationCenter center;
  center.add({"a", "1", "", true});
  center.add({"b", "2", "", true});
  center.add({"a", "3", "", true});
  EXPECT_EQ(center.requests().size(), 3u);
  const auto shown = center.shown();
  ASSERT_EQ(shown.size(), 2u);
  // The third request takes the place of "1" rather than going to the end, so "a" still comes
  // before "b".
  EXPECT_EQ(shown[0].title, "3");
  EXPECT_EQ(shown[1].title, "2");
}

}  // namespace
}  // namespace vessora::notify
