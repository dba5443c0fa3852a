// The message list as a person sees it, read from the renderer's picture:
// a long title stops short of the date, and a long body's last line keeps
// clear of the separator under it.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "messaging/notifications/screens/notification_controller.h"
#include "messaging/notifications/fake_notification_interactor.h"
#include "messaging/notifications/screens/notification_coordinator.h"
#include "messaging/notifications/screens/notification_screen_style.h"
#include "platform/appkit/test_support.h"
#include "platform/appkit/window_renderer.h"
#include "platform/notify/recording_notification_center.h"
#include "platform/quartz/text_layer.h"

namespace vessora {
namespace {

using quartz::Color;

// The list pushed on a window's only screen, as the shell pushes it.
class OneScreenStack final : public ViewControllersStackManager {
 public:
  explicit OneScreenStack(std::shared_ptr<appkit::Window> window) : window_(std::move(window)) {}
  const std::vector<ViewControllerPtr>& viewControllers() const override { return controllers_; }
  // Views pile up in one content view, since nothing here removes the earlier ones.
  void push(const ViewControllerPtr& controller, bool) override {
    controllers_.push_back(controller);
    window_->contentView()->addSubview(controller->view());
  }
  // Popping does nothing: a screen once pushed stays for the whole test.
  void popViewController(bool) override {}
  void popToRootViewController(bool) override {}

 private:
  std::shared_ptr<appkit::Window> window_;
  std::vector<ViewControllerPtr> controllers_;
};

// Ink in these tests is whatever this turns down. Each channel may be off by just under 0.03;
// alpha is not compared.
bool isListBackground(const Color& c) {
  const Color list = notificationStyle::listBackground;
  return std::abs(c.red - list.red) < 0.03 && std::abs(c.green - list.green) < 0.03 &&
         std::abs(c.blue - list.blue) < 0.03;
}

// Fills ten lines in the 320-wide window, with bold words, a link and paragraph breaks, so that
// styled text takes part in the wrapping.
const std::string kTenLines =
    "We will move our servers in **Frankfurt**, **Amsterdam** and **London** to new hardware this weekend. "
    "Connections there may drop for a few minutes between 02:00 and 04:00 UTC on Saturday and Sunday.\n\n"
    "Your app reconnects by itself once the move is done, and the kill switch keeps your traffic blocked while "
    "it does.\n\nIf you need a stable connection during these hours, pick a location in another country for the "
    "weekend. Read more on [our status page](https://example.org/status). Thank you for your patience while we "
    "make the network faster for everyone, and see you on the other side.";

class NotificationDrawingTest : public appkit::test::AppKitTest {
 protected:
  // The module shares the fixture's interactor, so a test can still fill `interactor->list` after
  // this, before `shownRow` pushes the screen.
  void SetUp() override {
    window = shownWindow({0, 0, 320, 480});
    stack = std::make_shared<OneScreenStack>(window);
    stack->push(appkit::make<appkit::ViewController>(), false);
    NotificationModuleParts parts;
    parts.interactor = interactor;
    parts.makeHeader = [] { return appkit::make<appkit::ViewController>(); };
    coordinator = NotificationCoordinator::make(stack, std::move(parts),
                                                std::make_shared<notify::RecordingNotificationCenter>());
  }

  // Pushes the list and lets the window update before the row is looked up, since the tests read
  // its frames right after. Null when the view at that row is not a record cell.
  std::shared_ptr<NotificationRecordCell> shownRow(int row) {
    coordinator->navigate(Route::notification);
    window->updateIfNeeded();
    return std::dynamic_pointer_cast<NotificationRecordCell>(
        coordinator->viewController()->notificationsView()->viewAt(0, row));
  }

  // A failed render is recorded as a test failure and yields an empty bitmap.
  quartz::Bitmap picture() {
    auto drawn = appkit::renderWindow(*window);
    EXPECT_TRUE(drawn.isSuccess());
    return drawn.isSuccess() ? drawn.value() : quartz::Bitmap{};
  }

  // A null target stands for the window, whose coordinates the tests use directly as pixel
  // positions in the picture.
  static appkit::Rect inWindow(const appkit::View& view) { return view.convertRectToView(view.bounds(), nullptr); }

  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<OneScreenStack> stack;
  std::shared_ptr<testing::FakeNotificationInteractor> interactor = std::make_shared<testing::FakeNotificationInteractor>();
  std::shared_ptr<NotificationCoordinator> coordinator;
};

// The date is fixed so that its text does not depend on the day of the run.
NotificationModel longMessage(std::string subject, std::string body) {
  NotificationModel m;
  m.username = "jo";
  m.subject = std::move(subject);
  m.body = std::move(body);
  m.sentDate = dispatch::Date{std::chrono::seconds(1'772'656'200)};
  return m;
}

TEST_F(NotificationDrawingTest, ALongTitleEndsInAnEllipsisWellBeforeTheDate) {
  interactor->list = {longMessage("Planned maintenance this weekend in three of our busiest locations", "Soon.")};
  auto row = shownRow(0);
  ASSERT_NE(row, nullptr);
  // The text layer holds the string as drawn, which is where the ellipsis can be seen; the field
  // was given the whole title.
  auto shown = std::dynamic_pointer_cast<quartz::TextLayer>(appkit::test::textLayerOf(*row->titleField()));
  ASSERT_NE(shown, nullptr);
  EXPECT_TRUE(shown->string().starts_with("Planned maintenance"));
  EXPECT_TRUE(shown->string().ends_with("\u2026")) << shown->string();

  // In the title's band, the last ink of the title and the first of the
  // date stand apart by about the gap the row keeps between them.
  const auto shot = picture();
  const auto title = inWindow(*row->titleField()), date = inWindow(*row->dateField());
  // The -1 lets the assertion below catch a title without ink, which would otherwise pass as a
  // very wide gap.
  int titleInkEnd = -1, dateInkStart = shot.width;
  // Only the date's rows are scanned, and the date's left edge splits the ink: a pixel before it
  // belongs to the title, one from it on to the date.
  for (int y = static_cast<int>(date.minY()); y < static_cast<int>(date.maxY()); ++y) {
    for (int x = static_cast<int>(title.minX()); x < shot.width; ++x) {
      if (isListBackground(shot.colorAt(x, y))) continue;
      if (x < date.minX()) titleInkEnd = std::max(titleInkEnd, x);
      else dateInkStart = std::min(dateInkStart, x);
    }
  }
  ASSERT_GE(titleInkEnd, 0) << "the title is drawn";
  // The row's constraint keeps at least 10 between the two fields, so 8 leaves a little for
  // letters that spill past their frames.
  EXPECT_GE(dateInkStart - titleInkEnd, 8) << "the title runs into the date";
}

TEST_F(NotificationDrawingTest, ATenLineBodysLastLineKeepsClearOfTheSeparator) {
  interactor->list = {longMessage("Planned maintenance", kTenLines), longMessage("Traffic", "You have *1 GB* left.")};
  auto row = shownRow(0);
  ASSERT_NE(row, nullptr);
  const auto shot = picture();
  const auto separator = inWindow(*row->line());
  const auto body = inWindow(*row->textView());
  // The last line is drawn at all: ink just above the clear band.
  auto inkIn = [&](double from, double to) {
    int ink = 0;
    // Rows only partly inside the range are left out: from 100.5 to 104.5 covers rows 101, 102 and
    // 103.
    for (int y = static_cast<int>(std::ceil(from)); y < static_cast<int>(to); ++y) {
      for (int x = static_cast<int>(body.minX()); x < static_cast<int>(body.maxX()); ++x) {
        if (!isListBackground(shot.colorAt(x, y))) ++ink;
      }
    }
    return ink;
  };
  // Window coordinates grow upward, so rows from `maxY()` on lie over the separator. The 16 rows
  // past the clear band must hold ink, or a missing last line would pass the next check.
  EXPECT_GT(inkIn(separator.maxY() + 4, separator.maxY() + 20), 0) << "the last line stands above the gap";
  EXPECT_EQ(inkIn(separator.maxY(), separator.maxY() + 4), 0) << "letters touch the separator";
  // And all ten lines are there, none cut by the row's end.
  std::set<double> lines;
  // Fragments with the same top count once, so the set counts lines, not pieces of styled text.
  for (const auto& fragment : row->textView()->fragments()) lines.insert(fragment.frame.minY());
  EXPECT_EQ(lines.size(), 10u);
  EXPECT_LE(row->textView()->contentHeight(), row->textView()->bounds().height() + 0.5);
}

}  // namespace
}  // namespace vessora
