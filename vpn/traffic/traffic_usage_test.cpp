/*
 * Runs the counter on a defaults file in a temporary folder, first reading back raw values put
 * under its key, then storing a count and reading it through a second defaults object.
 */
#include "vpn/traffic/traffic_usage.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "platform/system/user_defaults.h"
#include "testing/temp_folder.h"

namespace vessora {
namespace {

class TrafficUsageTest : public ::testing::Test {
 protected:
  // Declared before defaults, whose initializer builds its path from it.
  testing::TempFolder folder;
  std::shared_ptr<system::UserDefaults> defaults = std::make_shared<system::UserDefaults>(folder / "defaults.json");
};

TEST_F(TrafficUsageTest, ReadsOnlyWholeCountsThatFit) {
  TrafficUsage usage(defaults);
  EXPECT_EQ(usage.bytesCount(), 0u);  // nothing stored
  struct Case {
    const char* name;
    std::function<void()> put;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"text", [&] { defaults->setString(TrafficUsage::key, "12"); }, 0},
      {"negative", [&] { defaults->setNumber(TrafficUsage::key, -5); }, 0},
      {"fraction", [&] { defaults->setNumber(TrafficUsage::key, 1.5); }, 0},
      {"count", [&] { defaults->setNumber(TrafficUsage::key, 6'500'000'000.0); }, 6'500'000'000u},
      {"beyond 64 bits", [&] { defaults->setNumber(TrafficUsage::key, 1e30); },
       std::numeric_limits<std::uint64_t>::max()},
  };
  // One usage object serves all cases, so each put must show in the very next read.
  for (const auto& c : cases) {
    c.put();
    EXPECT_EQ(usage.bytesCount(), c.expected) << c.name;
  }
}

TEST_F(TrafficUsageTest, PublishesOnlyAfterTheCountIsStoredAndKeepsItAcrossRestarts) {
  {
    TrafficUsage usage(defaults);
    std::vector<std::uint64_t> heard;
    usage.bytesCountEmitter.subscribe([&](const std::uint64_t& count) {
      // Were the count published before it was written, this read would still give 0 instead of
      // 4096.
      EXPECT_EQ(usage.bytesCount(), count);
      heard.push_back(count);
      return true;
    });
    usage.store(4'096);
    EXPECT_EQ(heard, std::vector<std::uint64_t>{4'096});
  }
  // A new defaults object on the same path, so the count has to come from the file.
  TrafficUsage restarted(std::make_shared<system::UserDefaults>(folder / "defaults.json"));
  EXPECT_EQ(restarted.bytesCount(), 4'096u);
}

}  // namespace
}  // namespace vessora
