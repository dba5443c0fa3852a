/*
 * Drives the update window through the calls the updater makes on it, then reads the result back
 * from label texts, button titles, layer frames and rendered pixels. The fixture makes a temporary
 * app folder, linked to the real resources, the main bundle for the length of a test. Tests reach
 * the labels and buttons through the window object's current content, which has to be fetched
 * again after another show call, as a new content takes the place of the last.
 */
#include "app/update/update_window.h"

#include <gtest/gtest.h>

#include "platform/appkit/scroll_view.h"
#include "platform/appkit/test_support.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/window.h"
#include "platform/appkit/window_renderer.h"
#include "platform/dispatch/clock.h"
#include "platform/quartz/font.h"
#include "platform/system/bundle.h"
#include "testing/temp_folder.h"
#include "ui/controls/buttons/flat_button.h"

namespace vessora {
namespace {

namespace fs = std::filesystem;

class UpdateWindowTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the window object exists before the main
  // bundle is set. That works because its constructor only stores the version string.
  UpdateWindowTest() {
    fs::create_directories(bundle_ / "Contents");
    fs::create_directory_symlink(VESSORA_RESOURCES_DIR, bundle_ / "Contents" / "Resources");
    system::Bundle::setMain(std::make_shared<system::Bundle>(bundle_));
  }
  // The main bundle is shared by the whole process, so it is cleared for the next test. This body
  // runs before the members go, so the bundle is dropped while folder_ still exists.
  ~UpdateWindowTest() override { system::Bundle::setMain(nullptr); }

  // Left to right, as on screen. Something must have been shown first, since content() is null
  // until then.
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& button : window_->content()->buttons()) out.push_back(button->title());
    return out;
  }

  dispatch::ManualClockScope clock_;
  vessora::testing::TempFolder folder_;
  // Has to stay below folder_: members are initialised in the order they are declared, and this
  // one is built from it.
  fs::path bundle_ = folder_ / "VessoraVPN.app";
  std::shared_ptr<UpdateWindow> window_ = std::make_shared<UpdateWindow>("1.0.0 (100)");
};

// Notes of many lines, some too long for one, read from the top of their
// box down, however much room is left under them.
TEST_F(UpdateWindowTest, LongNotesStartAtTheTopOfTheirBox) {
  update::AppcastItem item;
  item.build = "200";
  item.shortVersion = "2.0";
  window_->showUpdateFound(item,
                           "What's new\n\n- Reconnects faster after the computer wakes from sleep and the network "
                           "comes back.\n- The kill switch also blocks traffic while the tunnel restarts.\n- Fixes",
                           [](update::UpdateChoice) {});
  const auto window = window_->window();
  ASSERT_TRUE(window);
  window->updateIfNeeded();
  const auto& notes = *window_->content()->notesLabel();
  const auto text = appkit::test::textLayerOf(notes);
  ASSERT_NE(text, nullptr);
  // The notes are five lines as written, the blank one included, before the long ones wrap. A
  // height above four lines shows they were not squeezed into one.
  EXPECT_GT(text->frame().height(), 4 * quartz::fontMetrics(notes.font()).lineHeight);
  // The y axis points up here, so two equal maxY values mean the top edges meet.
  EXPECT_NEAR(text->frame().maxY(), notes.bounds().maxY(), 0.5) << "the first line at the top of the notes";
}

// Notes far taller than their box stay inside it, never drawn over the
// window between the box and the buttons, and scroll to their last line.
TEST_F(UpdateWindowTest, NotesTallerThanTheirBoxScrollInsideIt) {
  update::AppcastItem item;
  item.build = "200";
  item.shortVersion = "2.0";
  std::string notes = "What's new\n";
  // Together with the heading and the blank line this makes 42 lines.
  for (int line = 1; line <= 40; ++line) notes += "\n- Fix " + std::to_string(line);
  window_->showUpdateFound(item, notes, [](update::UpdateChoice) {});
  const auto window = window_->window();
  ASSERT_TRUE(window);
  window->updateIfNeeded();

  const auto drawn = appkit::renderWindow(*window);
  ASSERT_TRUE(drawn.isSuccess());
  const auto& picture = drawn.value();
  const auto& button = *window_->content()->buttons()[0];
  // A null view converts to window coordinates, the ones the pixels below are read in.
  const double buttonsTop = button.convertRectToView(button.bounds(), nullptr).maxY();
  // Seven rows just above the buttons: with their top at 40, rows 41 to 47. Each row is compared
  // with its own pixel near the left edge, so a background that changes from row to row would
  // still pass, while a stray letter would not.
  for (double y = buttonsTop + 1; y < buttonsTop + 8; ++y) {
    const auto background = picture.colorAt(1, y);
    for (double x = 1; x < picture.width; ++x) {
      ASSERT_EQ(picture.colorAt(x, y), background) << "notes drawn under their box at " << x << ", " << y;
    }
  }

  const auto& label = *window_->content()->notesLabel();
  std::shared_ptr<appkit::ScrollView> scroll;
  // Climbs from the label to the nearest scroll view around it. Without one the walk ends past the
  // root with a null result, which the assertion reports.
  for (auto view = label.superview(); view && !scroll; view = view->superview()) {
    scroll = std::dynamic_pointer_cast<appkit::ScrollView>(view);
  }
  ASSERT_TRUE(scroll) << "the notes scroll in their box";
  const auto clip = scroll->contentView();
  EXPECT_GT(label.frame().height(), 2 * clip->bounds().height()) << "the whole notes, not the part that fits";
  // The clip view is flipped: its least y is the top of what it shows.
  EXPECT_NEAR(label.convertRectToView(label.bounds(), clip.get()).minY(), clip->bounds().minY() + 8, 0.5)
      << "shown from their first line";
  // Asks for more than there is, so the scroll view has to stop at the end. With a document 700
  // high and a clip of 150, the origin must settle at 550, and the label must then end 8 above
  // 700, at 692.
  scroll->scrollTo({0, scroll->documentView()->frame().height()});
  EXPECT_NEAR(label.convertRectToView(label.bounds(), clip.get()).maxY(), clip->bounds().maxY() - 8, 0.5)
      << "scrolled to their last line";
}

TEST_F(UpdateWindowTest, ShowsTheNewVersionItsNotesAsPlainTextAndTakesOneChoice) {
  const std::pair<int, update::UpdateChoice> choices[] = {{0, update::UpdateChoice::later},
                                                          {1, update::UpdateChoice::installOnQuit},
                                                          {2, update::UpdateChoice::installAndRelaunch}};
  for (const auto& [index, expected] : choices) {
    update::AppcastItem item;
    item.build = "200";
    item.shortVersion = "2.0";
    // Made anew for each choice, so a reply from the round before cannot count in this one.
    std::vector<update::UpdateChoice> replies;
    window_->showUpdateFound(item, "<a href=\"https://evil.example\">Faster</a> & <b>safer</b>",
                             [&](update::UpdateChoice choice) { replies.push_back(choice); });
    const auto window = window_->window();
    ASSERT_TRUE(window && window->isVisible());
    // The local copies keep the window and its content alive past the click that closes it, for
    // the second click and the visibility check.
    const auto content = window_->content();
    EXPECT_EQ(content->titleLabel()->stringValue(), "A new version of VessoraVPN is available");
    EXPECT_EQ(content->messageLabel()->stringValue(), "VessoraVPN 2.0 (200) is ready to install. You have 1.0.0 (100).");
    // The markup stays text: nothing in it is a link.
    EXPECT_EQ(content->notesLabel()->stringValue(), "<a href=\"https://evil.example\">Faster</a> & <b>safer</b>");
    EXPECT_EQ(titles(), (std::vector<std::string>{"Later", "Install on quit", "Install and relaunch"}));

    content->buttons()[index]->performClick();
    // A second click after the answer must add nothing. In the first round replies stays at the
    // one "later", although the install button was pressed after it.
    content->buttons()[2]->performClick();
    EXPECT_EQ(replies, (std::vector<update::UpdateChoice>{expected}));
    EXPECT_FALSE(window->isVisible());
  }
}

TEST_F(UpdateWindowTest, SaysWhenNothingIsNewOrTheCheckFailedWithoutTheErrorsOwnWords) {
  window_->showUpToDate();
  EXPECT_EQ(window_->content()->titleLabel()->stringValue(), "You're up to date");
  EXPECT_EQ(window_->content()->messageLabel()->stringValue(), "VessoraVPN 1.0.0 (100) is the newest version available.");
  EXPECT_EQ(titles(), (std::vector<std::string>{"OK"}));
  // Kept so that the test can see this window close when the error takes its place.
  const auto upToDate = window_->window();
  window_->showUpdaterError(Error(std::string("curl: secret detail")));
  EXPECT_FALSE(upToDate->isVisible());
  EXPECT_EQ(window_->content()->titleLabel()->stringValue(), "The update check did not succeed");
  EXPECT_EQ(window_->content()->messageLabel()->stringValue().find("secret"), std::string::npos);
  window_->content()->buttons()[0]->performClick();
  EXPECT_FALSE(window_->window()->isVisible());
}

}  // namespace
}  // namespace vessora
