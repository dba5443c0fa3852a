// The dialog as a person sees it, read from the renderer's picture: a long
// message keeps its own font and wraps, the dialog giving it room and
// scrolling what does not fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/main/overlays/modal_controller.h"
#include "app/main/overlays/modal_coordinator.h"
#include "app/main/overlays/modal_presenter.h"
#include "app/main/overlays/test/overlay_test_support.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/window_renderer.h"
#include "ui/controls/text_fields/dynamic_text_field.h"
#include "ui/controls/buttons/flat_button.h"
#include "ui/controls/views/image_view.h"

namespace vessora {
namespace {

using Settings = Route::ModalSettings;

// Must wrap to more than the 60-point base height at 13 points, and to at least three lines, or
// the checks on height and line pitch fail.
const std::string kTenLines =
    "We will move our servers in Frankfurt, Amsterdam and London to new hardware this weekend. Connections "
    "there may drop for a few minutes between 02:00 and 04:00 UTC on Saturday and Sunday. Your app reconnects "
    "by itself once the move is done, and the kill switch keeps your traffic blocked while it does. If you need "
    "a stable connection during these hours, pick a location in another country for the weekend. Thank you for "
    "your patience while we make the network faster.";

// Draws real dialogs in the fixture's window and measures them there. The coordinator member keeps
// the current dialog's objects alive for as long as a test looks at them.
class ModalDrawingTest : public testing::OverlayTest {
 protected:
  // Each call makes a new coordinator and so a new controller. The layout pass before returning is
  // what makes the frames read by the tests current.
  std::shared_ptr<ModalController> show(const Settings& settings) {
    coordinator = std::make_shared<ModalCoordinator>(container->stackManager(), nullptr, navigator);
    coordinator->navigate(Route::modal(settings));
    window()->updateIfNeeded();
    return coordinator->controller();
  }

  // A failed rendering is recorded as a test failure and yields an empty bitmap, so the caller
  // still gets a value.
  quartz::Bitmap picture() {
    auto drawn = appkit::renderWindow(*window());
    EXPECT_TRUE(drawn.isSuccess());
    return drawn.isSuccess() ? drawn.value() : quartz::Bitmap{};
  }

  static appkit::Rect inWindow(const appkit::View& view) { return view.convertRectToView(view.bounds(), nullptr); }

  // The distance from one line's first row of ink to the next one's, in
  // the box: as tall as a line of the font the text is drawn in.
  static double linePitch(const quartz::Bitmap& shot, appkit::Rect box) {
    std::vector<int> starts;
    bool inked = false;
    // Window y grows upwards, so this walks from the top row down and the collected starts
    // decrease. Starts of 100, 82 and 64 give pitches of 18 and 18.
    for (int y = static_cast<int>(box.maxY()) - 1; y >= static_cast<int>(box.minY()); --y) {
      bool ink = false;
      for (int x = static_cast<int>(box.minX()); x < static_cast<int>(box.maxX()) && !ink; ++x) {
        const auto c = shot.colorAt(x, y);
        // Separates text from page by brightness: the background's channels, as fractions of 255,
        // add up to about 0.22 and the description colour's to about 1.75.
        ink = c.red + c.green + c.blue > 0.5;
      }
      if (ink && !inked) starts.push_back(y);
      inked = ink;
    }
    // Too few lines to judge a pitch. The zero makes the caller's comparison with the font's line
    // height fail.
    if (starts.size() < 3) return 0;
    std::vector<double> pitches;
    for (size_t i = 1; i < starts.size(); ++i) pitches.push_back(starts[i - 1] - starts[i]);
    std::sort(pitches.begin(), pitches.end());
    // The median, because a line without tall letters starts lower and distorts the distances on
    // both sides of it. Sorted pitches of 16, 18, 18 and 20 give 18.
    return pitches[pitches.size() / 2];
  }

  std::shared_ptr<ModalCoordinator> coordinator;
};

TEST_F(ModalDrawingTest, ATenLineMessageWrapsAtItsOwnFontInsideTheDialog) {
  const struct {
    const char* name;
    Settings settings;
  } cases[] = {
      {"notice", Settings::makeNotification(true, kTenLines)},
      {"closable", Settings::makeClosable("Planned maintenance this weekend", kTenLines, "Read more",
                                          "https://example.org/status")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dialog = show(c.settings);
    const auto& field = *dialog->descriptionField();
    EXPECT_EQ(field.font().pointSize, 13) << "more lines, not smaller letters";
    // An empty expansion frame means the field needs no larger frame to show its whole text.
    EXPECT_EQ(field.expansionFrameWithFrame(field.frame()), appkit::Rect{}) << "every line has its place";
    EXPECT_GT(dialog->descriptionHeight()->constant(), ModalController::descriptionHeightWithoutImage)
        << "the dialog gives the message more room than a short one takes";

    // The box stands inside the dialog, clear of its other parts.
    const auto box = inWindow(*dialog->descriptionScroll());
    const auto page = inWindow(*dialog->view());
    EXPECT_GE(box.minY(), page.minY());
    // With y growing upwards, lying below the close icon means that the box's top edge is no
    // higher than the icon's bottom edge.
    EXPECT_LE(box.maxY(), inWindow(*dialog->closeButton()).minY());
    if (!dialog->titleField()->isHidden()) {
      EXPECT_LE(box.maxY(), inWindow(*dialog->titleField()).minY());
    }
    if (!dialog->actionButton()->isHidden()) {
      EXPECT_GE(box.minY(), inWindow(*dialog->actionButton()).maxY());
    }

    const double line = quartz::fontMetrics(quartz::Font::namedOrSystem("Spartan-Regular", 13)).lineHeight;
    EXPECT_NEAR(linePitch(picture(), box), line, 1.5) << "the lines are drawn a 13-point line apart";
    // The next round's new coordinator knows nothing of this dialog, so it has to leave the shared
    // screen first.
    coordinator->modalModule()->close();
  }
}

TEST_F(ModalDrawingTest, AMessageLongerThanTheDialogScrollsFromItsFirstLineToItsLast) {
  auto dialog = show(Settings::makeClosable("Planned maintenance", kTenLines + "\n\n" + kTenLines + "\n\n" + kTenLines,
                                            "Read more", std::nullopt));
  auto scroll = dialog->descriptionScroll();
  const auto& field = *dialog->descriptionField();
  const auto box = scroll->bounds();
  // Stops the test here if the text nearly fits, since the scrolling checks below would then prove
  // nothing.
  ASSERT_GT(field.frame().height(), box.height() * 1.5) << "the text is far taller than its box";
  EXPECT_EQ(field.font().pointSize, 13);
  EXPECT_EQ(field.expansionFrameWithFrame(field.frame()), appkit::Rect{});

  // Shown from the top: the clip shows the page's first lines.
  const auto page = scroll->documentView();
  EXPECT_DOUBLE_EQ(scroll->contentView()->bounds().minY(), 0);
  EXPECT_TRUE(page->isFlipped());
  // Asks for an offset one box height too far, and expects the scroll to stop at the end. For a
  // page of 600 and a box of 200, the visible part is then 400 to 600.
  scroll->scrollTo({0, page->frame().height()});
  EXPECT_DOUBLE_EQ(scroll->contentView()->bounds().maxY(), page->frame().height()) << "scrolled to its last line";

  // The next message in the same dialog starts at its top again.
  coordinator->modalModule()->close();
  // Goes through the same coordinator rather than show(), so the controller is reused with its
  // scroll position still at the end of the last message.
  coordinator->navigate(Route::modal(Settings::makeNotification(true, kTenLines + "\n\n" + kTenLines)));
  window()->updateIfNeeded();
  ASSERT_EQ(coordinator->controller(), dialog);
  EXPECT_DOUBLE_EQ(scroll->contentView()->bounds().minY(), 0);
}

}  // namespace
}  // namespace vessora
