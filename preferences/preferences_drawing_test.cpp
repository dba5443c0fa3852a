// The preferences window as a person sees it, read from the renderer's
// picture: a long log stays in its box, and the window's rounded corners
// show neither a backdrop nor a colour of their own.
#include <algorithm>

#include "foundation/store/log_record.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_view.h"
#include "platform/appkit/window_renderer.h"
#include "platform/system/user_defaults.h"
#include "preferences/logs_preferences.h"
#include "preferences/preferences_coordinator.h"
#include "preferences/test/preferences_test_support.h"
#include "preferences/preferences_window.h"

namespace vessora {
namespace {

using quartz::Color;

const std::string kDrawnLaunch = "LAUNCH-DRAWN";

bool near(const Color& a, const Color& b, double within = 0.02) {
  return std::abs(a.red - b.red) <= within && std::abs(a.green - b.green) <= within &&
         std::abs(a.blue - b.blue) <= within;
}

class PreferencesDrawingTest : public testing::PreferencesTest {
 protected:
  PreferencesServices windowServices() {
    auto s = services();
    s.customers = customers_;
    s.defaults = std::make_shared<system::UserDefaults>(folder_.path() / "defaults.json");
    return s;
  }

  // As long a log as a day's use leaves: every line long enough to wrap.
  void writeLog(int lines) {
    auto child = store_->newChildContext();
    for (int i = 0; i < lines; ++i) {
      auto record = child->insert<LogRecord>();
      record->setDate(store::Date{std::chrono::seconds(1'700'000'000 + i)});
      record->setTag(i % 2 ? "NETWORK" : "VPN");
      record->setLabel("REQ");
      record->setPayload("[method = GET; url = https://api.vessora.net/v1/servers?page=" + std::to_string(i) + "]");
      record->setUuid(kDrawnLaunch);
    }
    child->performAndWait([&] { saveOrPrintError(*child); });
    store_->save();
    clock_.runUntilIdle();
  }

  std::shared_ptr<appkit::Window> openSupportPane() {
    coordinator_->navigate(Route::preference(Route::Preference::logs));
    clock_.advance(std::chrono::seconds(1));
    clock_.runUntilIdle();
    auto window = coordinator_->window()->window();
    window->updateIfNeeded();
    return window;
  }

  std::shared_ptr<LogsPreferencesViewController> logsPane() {
    return std::dynamic_pointer_cast<LogsPreferencesViewController>(
        coordinator_->window()->viewController()->shownPane());
  }

  static quartz::Bitmap picture(appkit::Window& window) {
    auto drawn = appkit::renderWindow(window);
    EXPECT_TRUE(drawn.isSuccess());
    return drawn.isSuccess() ? drawn.value() : quartz::Bitmap{};
  }

  std::shared_ptr<testing::FakeCustomerModule> customers_ = std::make_shared<testing::FakeCustomerModule>();
  std::shared_ptr<PreferencesCoordinator> coordinator_ =
      std::make_shared<PreferencesCoordinator>([this] { return windowServices(); }, kDrawnLaunch);
};

TEST_F(PreferencesDrawingTest, AFiveHundredLineLogStaysInsideItsScrollViewAndScrollsToItsEnd) {
  writeLog(500);
  auto window = openSupportPane();
  auto pane = logsPane();
  ASSERT_NE(pane, nullptr);
  auto log = pane->loggerView();
  auto scroll = std::dynamic_pointer_cast<appkit::ScrollView>(log->superview()->superview());
  ASSERT_NE(scroll, nullptr);
  ASSERT_GT(log->contentHeight(), 20 * scroll->bounds().height()) << "the log is far taller than its box";

  const auto shot = picture(*window);
  const appkit::Rect box = scroll->convertRectToView(scroll->bounds(), nullptr);
  const auto cardView = scroll->superview();
  const appkit::Rect card = cardView->convertRectToView(cardView->bounds(), nullptr);
  // Between the box and the buttons there is only the card and its
  // separator line, never a letter of the log.
  const Color cardColour = Color::rgb255(32, 40, 100), separatorColour = Color::rgb255(0, 8, 44);
  int stray = 0;
  for (int y = static_cast<int>(box.minY()) - 24; y < static_cast<int>(box.minY()) - 1; ++y) {
    for (int x = static_cast<int>(card.minX()) + 22; x < static_cast<int>(card.maxX()) - 22; ++x) {
      const Color c = shot.colorAt(x, y);
      if (!near(c, cardColour) && !near(c, separatorColour)) ++stray;
    }
  }
  EXPECT_EQ(stray, 0) << "the log runs out of its box over the buttons";

  // Scrolled to its end, the last line is in sight.
  scroll->scrollTo({0, log->frame().height()});
  const auto visible = scroll->contentView()->bounds();
  ASSERT_FALSE(log->fragments().empty());
  const auto last = log->fragments().back().frame;
  EXPECT_GE(last.minY(), visible.minY());
  EXPECT_LE(last.maxY(), visible.maxY() + 0.5);
}

// The window is opaque: on a display that cannot see through a window its
// rounded corners must not show a backdrop as light specks, nor the title
// bar's backing colour. Every pixel of each corner is drawn, and dark.
TEST_F(PreferencesDrawingTest, TheRoundedCornersShowNoLightOrColouredPixels) {
  auto window = openSupportPane();
  ASSERT_TRUE(window->isOpaque());
  const auto shot = picture(*window);
  ASSERT_GT(shot.width, 20);
  constexpr int kCorner = 8;
  const struct {
    int x, y;
    const char* corner;
  } corners[] = {{0, shot.height - kCorner, "top left"},
                 {shot.width - kCorner, shot.height - kCorner, "top right"},
                 {0, 0, "bottom left"},
                 {shot.width - kCorner, 0, "bottom right"}};
  for (const auto& c : corners) {
    SCOPED_TRACE(c.corner);
    int seeThrough = 0, light = 0;
    for (int y = c.y; y < c.y + kCorner; ++y) {
      for (int x = c.x; x < c.x + kCorner; ++x) {
        const Color colour = shot.colorAt(x, y);
        if (colour.alpha < 1) ++seeThrough;
        if (std::max({colour.red, colour.green, colour.blue}) > 0.3) ++light;
      }
    }
    EXPECT_EQ(seeThrough, 0) << "a display shows its backdrop there";
    EXPECT_EQ(light, 0);
  }
}

}  // namespace
}  // namespace vessora
