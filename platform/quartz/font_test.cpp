#include "platform/quartz/font.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string_view>
#include <thread>

#include "testing/temp_folder.h"

namespace vessora::quartz {
namespace {

using namespace std::chrono_literals;

// How often the configuration file was opened since the last call, by the
// events of a watch on it.
int opensOf(int watch) {
  alignas(inotify_event) char buffer[4096];
  int opens = 0;
  for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->mask & IN_OPEN) ++opens;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return opens;
}

// Reading the configuration costs the start tens of milliseconds, so it
// starts early, before any text is measured; text measured while it is
// under way waits for it instead of reading it again, and a second start
// reads nothing. The configuration here ends in a pipe, so its reading
// lasts until the test lets it end. This program reads fonts nowhere else.
TEST(PreparedFontsTest, TheConfigurationIsReadOnceFromTheStartAndTextMeasuredMeanwhileWaitsForIt) {
  testing::TempFolder folder;
  const auto config = folder / "fonts.conf";
  const auto rest = folder / "rest.conf";
  ASSERT_EQ(mkfifo(rest.c_str(), 0600), 0);
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig>\n<include ignore_missing=\"yes\">/etc/fonts/fonts.conf"
                           "</include>\n<include>" << rest.string() << "</include>\n</fontconfig>\n";
  testing::ScopedEnvironment file("FONTCONFIG_FILE", config.string());
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, config.c_str(), IN_OPEN), 0);

  prepareFonts();
  prepareFonts();
  int opens = 0;
  for (auto until = std::chrono::steady_clock::now() + 30s; opens == 0 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(10ms);
    opens += opensOf(watch);
  }
  EXPECT_EQ(opens, 1) << "read before any text is measured";
  auto measured = std::async(std::launch::async, [] { return measureText("Tap here", Font{"", "League Spartan", 400, 7}); });
  EXPECT_EQ(measured.wait_for(500ms), std::future_status::timeout) << "measured before the configuration was read";
  const int fifo = open(rest.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  constexpr std::string_view kRest = "<?xml version=\"1.0\"?>\n<fontconfig/>\n";
  ASSERT_EQ(write(fifo, kRest.data(), kRest.size()), static_cast<ssize_t>(kRest.size()));
  close(fifo);
  ASSERT_EQ(measured.wait_for(30s), std::future_status::ready);
  EXPECT_GT(measured.get().width, 0);
  EXPECT_EQ(opensOf(watch), 0) << "read again";
  close(watch);
}

}  // namespace
}  // namespace vessora::quartz
