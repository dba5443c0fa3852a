/*
 * Checks the list, its rows, the body text and the banner without a server: a fake interactor
 * supplies the messages, a recording center collects the desktop notices and a windowed stack
 * holds the screens. Most list tests set or publish models, let the coordinator navigate and then
 * read the controller's views. A publish takes effect on the screen after the main queue is
 * drained, so drain() comes between the two. Tests of positions also need updateIfNeeded() on the
 * window first, since frames are only meaningful after layout.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "messaging/notifications/screens/notification_body.h"
#include "messaging/notifications/fake_notification_interactor.h"
#include "messaging/notifications/screens/notification_controller.h"
#include "messaging/notifications/screens/notification_coordinator.h"
#include "messaging/notifications/screens/notification_panel_view.h"
#include "messaging/notifications/screens/notification_screen_style.h"
#include "platform/appkit/test_support.h"
#include "platform/dispatch/main_queue.h"
#include "platform/notify/recording_notification_center.h"
#include "platform/system/bundle.h"
#include "ui/navigation/windowed_stack.h"

namespace vessora {
namespace {

using appkit::test::AppKitTest;

// The default time is a fixed second, 2027-01-15 08:00 UTC, so no row depends on the clock.
NotificationModel model(std::string subject, std::string body = "text", std::int64_t sent = 1'800'000'000) {
  NotificationModel m;
  m.username = "jo";
  m.subject = std::move(subject);
  m.body = std::move(body);
  m.sentDate = dispatch::Date{std::chrono::seconds(sent)};
  return m;
}

// Gives each test its own coordinator on a stack that already holds a root screen, together with
// the records of what the coordinator asked for: headers made, links opened and requests sent to
// the center.
class NotificationListTest : public AppKitTest {
 protected:
  // The parts are moved into the coordinator, so all of them have to be filled in before make is
  // called. The closures keep a bare pointer to the fixture and write to its members.
  void SetUp() override {
    stack->push(root, false);
    NotificationModuleParts parts;
    parts.interactor = interactor;
    parts.makeHeader = [this] {
      ++headersMade;
      return appkit::make<appkit::ViewController>();
    };
    parts.openLink = [this](const std::string& url) { opened.push_back(url); };
    coordinator = NotificationCoordinator::make(stack, std::move(parts), center);
  }
  // Runs what publish has left on the main queue; without it a test would read the list as it was
  // before.
  void drain() { dispatch::MainQueue::shared().drain(); }
  std::shared_ptr<NotificationController> list() const { return coordinator->viewController(); }
  // Asks the controller for a view the way the table does, so each call builds a fresh cell. The
  // result is null when the row has no model; cells that are laid out in the window come from the
  // table's viewAt instead.
  std::shared_ptr<NotificationRecordCell> cell(int row) {
    auto& table = *list()->notificationsView();
    return std::dynamic_pointer_cast<NotificationRecordCell>(list()->viewFor(table, table.tableColumns()[0], row));
  }

  std::shared_ptr<testing::FakeNotificationInteractor> interactor = std::make_shared<testing::FakeNotificationInteractor>();
  std::shared_ptr<testing::WindowedStack> stack = std::make_shared<testing::WindowedStack>();
  ViewControllerPtr root = appkit::make<appkit::ViewController>();
  std::shared_ptr<notify::RecordingNotificationCenter> center = std::make_shared<notify::RecordingNotificationCenter>();
  std::shared_ptr<NotificationCoordinator> coordinator;
  // Links from both the coordinator's opener and the cell that a test builds itself end up here.
  std::vector<std::string> opened;
  int headersMade = 0;
};

// The date check needs a zone in which the local day differs from the UTC day, so the test changes
// TZ for the whole process and has to put it back.
TEST_F(NotificationListTest, RowsFollowTheInteractorsOrderWithTitleLocalDateAndAFixedHeight) {
  const char* oldZone = std::getenv("TZ");
  // Copied, because the pointer from getenv may no longer hold the old value once setenv has run.
  const std::string saved = oldZone ? oldZone : "";
  // 2026-03-04 20:30 UTC is already the fifth in Tokyo.
  setenv("TZ", "Asia/Tokyo", 1);
  // Makes the C library read TZ again; setenv alone need not change the zone already in use.
  tzset();
  // Second 1,772,656,200 is 20:30 UTC on 4 March 2026. Tokyo is nine hours ahead, which gives
  // 05:30 on the 5th and so "05/03/2026".
  interactor->list = {model("newer", "a", 1'772'656'200), model("older", "b", 1'700'000'000)};
  coordinator->navigate(Route::notification);
  auto& table = *list()->notificationsView();
  EXPECT_EQ(list()->numberOfRows(table), 2);
  EXPECT_EQ(cell(0)->titleField()->stringValue(), "newer");
  EXPECT_EQ(cell(0)->dateField()->stringValue(), "05/03/2026");
  EXPECT_EQ(cell(1)->titleField()->stringValue(), "older");
  EXPECT_EQ(list()->heightOfRow(table, 0), 150);
  EXPECT_EQ(list()->viewFor(table, table.tableColumns()[0], 2), nullptr) << "no model, no view";
  EXPECT_EQ(list()->viewFor(table, std::make_shared<appkit::TableColumn>("other"), 0), nullptr);
  // Both cells live until the comparison ends, so a reused address cannot make two cells look like
  // one.
  EXPECT_NE(cell(0), cell(0)) << "every request makes a new cell";
  // A TZ that was not set is removed rather than set to an empty string, which would be a
  // different setting. The checks above are EXPECTs, so a failed one does not return before this.
  if (oldZone) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST_F(NotificationListTest, TheFirstRowStandsAtTheTopUnderTheCloseButton) {
  interactor->list = {model("a"), model("b")};
  coordinator->navigate(Route::notification);
  auto root = list()->view();
  // Lays the window out, so that the table has made its row views and viewAt can return them.
  root->window()->updateIfNeeded();
  auto first = list()->notificationsView()->viewAt(0, 0);
  auto second = list()->notificationsView()->viewAt(0, 1);
  ASSERT_TRUE(first && second);
  // Converting to nullptr gives window coordinates, the common ground on which views of different
  // parents can be compared. There y grows upwards, so the higher row has the larger minY.
  const auto top = first->convertRectToView(first->bounds(), nullptr);
  const auto next = second->convertRectToView(second->bounds(), nullptr);
  const auto close = list()->buttonClose()->convertRectToView(list()->buttonClose()->bounds(), nullptr);
  EXPECT_DOUBLE_EQ(top.size.height, 150);
  EXPECT_GT(top.minY(), next.minY()) << "row 0 above row 1";
  // The top edge of row 0 sits three points below the bottom edge of the close button.
  EXPECT_DOUBLE_EQ(top.maxY(), close.minY() - 3);
}

// A message of many lines is cut at its tenth, and its row grows so that
// all ten stand above the separator; a short one keeps the list's height.
TEST_F(NotificationListTest, ALongBodysTenLinesStandAboveTheSeparator) {
  // The blank line after each sentence makes it a paragraph of its own, so fourteen paragraphs are
  // offered and four or more lines have to go.
  std::string body;
  for (int i = 1; i <= 14; ++i) body += "Line " + std::to_string(i) + " of a message that says a lot.\n\n";
  interactor->list = {model("short", "a"), model("long", body)};
  coordinator->navigate(Route::notification);
  auto root = list()->view();
  root->window()->updateIfNeeded();
  auto& table = *list()->notificationsView();
  EXPECT_EQ(list()->heightOfRow(table, 0), 150);
  auto row = std::dynamic_pointer_cast<NotificationRecordCell>(table.viewAt(0, 1));
  ASSERT_NE(row, nullptr);
  const auto& text = *row->textView();
  // One line may consist of several fragments with the same top, so the set counts lines where a
  // plain count would count fragments.
  std::set<double> lines;
  for (const auto& fragment : text.fragments()) lines.insert(fragment.frame.minY());
  EXPECT_EQ(lines.size(), 10u);
  // Half a point is allowed for rounding in the layout, here and in the check against the
  // separator.
  EXPECT_LE(text.contentHeight(), text.bounds().height() + 0.5) << "the last lines run into the separator";
  const auto bodyBottom = text.convertRectToView(text.bounds(), nullptr).minY();
  const auto separator = row->line()->convertRectToView(row->line()->bounds(), nullptr);
  EXPECT_GE(bodyBottom, separator.maxY() - 0.5);
}

// Showing an empty list reads nothing, so the fake's counter stays at zero. The first message that
// arrives swaps the text for the table while the list is on screen.
TEST_F(NotificationListTest, AnEmptyListShowsItsTextAndHidesTheTable) {
  coordinator->navigate(Route::notification);
  EXPECT_FALSE(list()->emptyTextField()->isHidden());
  EXPECT_TRUE(list()->scrollView()->isHidden());
  EXPECT_EQ(list()->emptyTextField()->stringValue(),
            system::Bundle::main()->localizedString("notifications.list.empty"));
  EXPECT_EQ(interactor->markedRead, 0);

  interactor->publish({model("a")});
  drain();
  EXPECT_TRUE(list()->emptyTextField()->isHidden());
  EXPECT_FALSE(list()->scrollView()->isHidden());
}

// Follows the fake's markedRead counter through every state of the list: 0 before it is shown, 1
// on appearing, 2 for new rows while visible, still 2 under another screen, 3 when uncovered and
// still 3 once closed.
TEST_F(NotificationListTest, MessagesCountAsReadOnlyWhileTheListIsOnTop) {
  interactor->publish({model("a")});
  drain();
  EXPECT_EQ(interactor->markedRead, 0) << "nobody has seen the list";
  EXPECT_FALSE(coordinator->isListShown());

  coordinator->navigate(Route::notification);
  EXPECT_TRUE(coordinator->isListShown());
  EXPECT_EQ(interactor->markedRead, 1) << "appearing reads what the list holds";
  coordinator->navigate(Route::notification);
  // Two controllers are the root and the list; a second navigate to a list already on top adds
  // none.
  EXPECT_EQ(stack->viewControllers().size(), 2u) << "never pushed twice";

  interactor->publish({model("b"), model("a")});
  drain();
  EXPECT_EQ(interactor->markedRead, 2) << "new rows on the visible list are read";
  EXPECT_EQ(list()->numberOfRows(*list()->notificationsView()), 2);

  auto cover = appkit::make<appkit::ViewController>();
  stack->push(cover, false);
  EXPECT_FALSE(coordinator->isListShown()) << "a screen over the list hides it";
  // The rows still reach the covered list, but they count as read only when the pop below brings
  // it back on top.
  interactor->publish({model("c"), model("b"), model("a")});
  drain();
  EXPECT_EQ(interactor->markedRead, 2);

  stack->popViewController(false);
  EXPECT_EQ(interactor->markedRead, 3) << "coming back on top reads the rows it now shows";

  coordinator->closeList();
  EXPECT_EQ(stack->topViewController(), root);
  interactor->publish({model("d")});
  drain();
  EXPECT_EQ(interactor->markedRead, 3) << "a closed list is only brought up to date";
}

// Both ways of closing are tried, the button and finish. Under a cover finish must neither pop
// that other screen nor call the completion; with the list on top it does both.
TEST_F(NotificationListTest, CloseButtonAndFinishPopOnlyTheListOnTop) {
  coordinator->navigate(Route::notification);
  ASSERT_NE(list()->buttonClose(), nullptr);
  EXPECT_TRUE(list()->buttonClose()->hasAction());
  EXPECT_TRUE(list()->buttonClose()->useHandCursor());

  auto cover = appkit::make<appkit::ViewController>();
  stack->push(cover, false);
  int completions = 0;
  coordinator->finish(true, [&] { ++completions; });
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(stack->topViewController(), cover);

  stack->popViewController(false);
  list()->buttonClose()->sendAction();
  EXPECT_EQ(stack->topViewController(), root);

  coordinator->navigate(Route::notification);
  coordinator->finish(true, [&] { ++completions; });
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(stack->topViewController(), root);
  EXPECT_TRUE(coordinator->canHandle(Route::notification));
  EXPECT_FALSE(coordinator->canHandle(Route::servers));
  // The header is built by the factory once and then handed out again, even though the list was
  // shown twice and the header asked for twice.
  EXPECT_EQ(list()->navigationBarViewController(), list()->navigationBarViewController());
  EXPECT_EQ(headersMade, 1);
}

// No navigate happens here: a notice reaches the desktop without the list being shown. The emitter
// also keeps the emitted list, which is what a banner attached later reads.
TEST_F(NotificationListTest, TheSchedulerRaisesDesktopNoticesAndKeepsTheLastList) {
  auto& scheduler = coordinator->scheduler();
  EXPECT_EQ(&scheduler, &coordinator->scheduler());
  NotificationLocal notice;
  notice.subject = notice.title = "Hi";
  notice.body = "**bold**";
  scheduler.emit({notice});
  ASSERT_EQ(center->requests().size(), 1u);
  EXPECT_EQ(center->requests()[0].body, "bold");
  ASSERT_TRUE(scheduler.value());
  EXPECT_EQ(scheduler.value()->front().title, "Hi");
}

// One body holds every kind of markup the list handles, and the loop checks each run by its text.
// Only "Big" is bold, only "news" is italic, and only the https link carries a link and an
// underline.
TEST(NotificationBodyTest, MarkdownBecomesStyledTextWithOnlyWebLinksActive) {
  const auto text = attributedBody(
      "**Big** *news*\n\n- one\n- two\n\n1. first\n\n<b>raw</b> [site](https://example.org) [bad](javascript:alert(1))");
  EXPECT_EQ(text.string(),
            "Big news\n\n\u2022 one\n\u2022 two\n\n1. first\n\n<b>raw</b> site bad")
      << "paragraphs apart, items behind their markers, markup stays text";
  std::vector<std::string> links;
  for (const auto& run : text.runs) {
    SCOPED_TRACE(run.text);
    EXPECT_EQ(run.font.name, run.text == "Big" ? "Spartan-Bold" : "Spartan-Light");
    EXPECT_DOUBLE_EQ(run.font.pointSize, 14);
    EXPECT_EQ(run.font.italic, run.text == "news");
    EXPECT_EQ(run.color, notificationStyle::quietText);
    const bool itemText = run.text == "one" || run.text == "two" || run.text == "first";
    // The indent applies to the text of list items and not to their markers, so wrapped lines of
    // an item align with its text.
    EXPECT_EQ(run.headIndent > 0, itemText) << "item text sits right of its marker, the marker at the edge";
    EXPECT_EQ(run.underline, run.link.has_value());
    if (run.link) links.push_back(*run.link);
  }
  // The javascript address is dropped while its word "bad" stays readable in the text.
  EXPECT_EQ(links, std::vector<std::string>{"https://example.org"}) << "the script link keeps its text only";

  std::string nested;
  // Each level is two spaces deeper than the one before, from 0 to 22 spaces, which makes twelve
  // nested items.
  for (int depth = 0; depth < 12; ++depth) nested += std::string(static_cast<size_t>(2 * depth), ' ') + "- deeper\n";
  double widest = 0;
  for (const auto& run : attributedBody(nested).runs) widest = std::max(widest, run.headIndent);
  // The indent has to stop growing with depth, or a deeply nested message would leave no width for
  // its words.
  EXPECT_LE(widest, 80) << "deep nesting from a message keeps its text inside the row";
}

// Covers both ways a line can end: at a newline in the text and by wrapping at the view's width.
TEST(NotificationBodyTest, ALongBodyIsCutAtItsTenthLine) {
  appkit::AttributedString text;
  std::string lines;
  for (int i = 1; i <= 14; ++i) lines += "line " + std::to_string(i) + "\n";
  text.runs.push_back({lines});
  const auto cut = cutToLines(text, 400, 10);
  EXPECT_EQ(cut.string(), lines.substr(0, lines.find("line 11") - 1));
  // Cutting text that already fits must change nothing, since the text view cuts again when its
  // width changes.
  EXPECT_EQ(cutToLines(cut, 400, 10), cut) << "ten lines stay whole";

  // Wrapping counts too: a narrow view reaches ten lines sooner.
  appkit::AttributedString words;
  words.runs.push_back({std::string(60, 'w') + " " + std::string(400, ' ') + "tail"});
  // The text is a word of 60 letters, 401 spaces and "tail". A cut from the end that leaves at
  // most 60 characters has removed all the spaces and the tail.
  EXPECT_LE(cutToLines(words, 40, 1).string().size(), 60u);
}

// The row sits in a real window, so the click travels through hitTest and the text view's delegate
// call before it reaches the opener.
TEST_F(NotificationListTest, ALinkInABodyOpensThroughTheOpenerAndTheRestOfTheRowTakesNoClicks) {
  auto window = shownWindow({0, 0, 300, 150});
  auto row = appkit::make<NotificationRecordCell>([this](const std::string& url) { opened.push_back(url); });
  row->configure({"t", dispatch::Date{}, "[site](https://example.org/a) and more words"});
  row->setFrame({0, 0, 300, 150});
  window->contentView()->addSubview(row);
  window->updateIfNeeded();
  const auto& body = *row->textView();
  ASSERT_FALSE(body.fragments().empty());
  const auto& first = body.fragments().front();
  // The link is the first thing in the body, so the middle of the first fragment lies on it. The
  // point is taken to window coordinates for the click and from there to the content view, the
  // row's parent, for hitTest.
  const auto at = body.convertPointToView({first.frame.midX(), first.frame.midY()}, nullptr);
  EXPECT_EQ(row->hitTest(window->contentView()->convertPointFromView(at, nullptr)), row->textView());
  // This point is inside the row but off the link, and null means the row does not claim the
  // click.
  EXPECT_EQ(row->hitTest({299, 140}), nullptr);
  click(window, at);
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/a"});
  EXPECT_EQ(row->textView()->maximumNumberOfLines(), 10);
}

// The row keeps a margin from the list's sides, and the body's text (not
// its frame) lines up with the title, on every line of a mixed paragraph.
TEST_F(NotificationListTest, ARowKeepsItsMarginAndTheBodyLinesUpWithTheTitle) {
  auto window = shownWindow({0, 0, 320, 180});
  auto row = appkit::make<NotificationRecordCell>();
  // Bold and italic words split the paragraph into fragments of different fonts, which all have to
  // keep to the same margins.
  row->configure({"Title", dispatch::Date{}, "Our **new servers** in *Lisbon* are live and **bold**ly fast, read more."});
  row->setFrame({0, 0, 320, 150});
  window->contentView()->addSubview(row);
  window->updateIfNeeded();
  // Brings a rectangle from any view into the row's coordinates by way of the window, so title,
  // date and body can be compared.
  const auto inRow = [&](const appkit::View& view, appkit::Rect rect) {
    return row->convertRectFromView(view.convertRectToView(rect, nullptr), nullptr);
  };
  const auto title = inRow(*row->titleField(), row->titleField()->bounds());
  EXPECT_DOUBLE_EQ(title.minX(), notificationStyle::rowMargin);
  EXPECT_DOUBLE_EQ(inRow(*row->dateField(), row->dateField()->bounds()).maxX(), 320 - notificationStyle::rowMargin);
  const auto& body = *row->textView();
  ASSERT_GT(body.fragments().size(), 1u);
  for (const auto& fragment : body.fragments()) {
    SCOPED_TRACE(fragment.text);
    const auto at = inRow(body, fragment.frame);
    // In a row 320 wide with margins of 15, text has to stay between 15 and 305; the tiny
    // tolerance is for floating-point rounding.
    EXPECT_GE(at.minX(), title.minX() - 1e-9);
    EXPECT_LE(at.maxX(), 320 - notificationStyle::rowMargin + 1e-9);
  }
  // The body's frame starts bodyLinePadding further left than the title, at 15 - 5 = 10, so it is
  // the text and not the frame that must match.
  EXPECT_DOUBLE_EQ(inRow(body, body.fragments().front().frame).minX(), title.minX());
}

// Plays the banner's owner: on each attach it hands over the scheduler's last list, so notices
// emitted before the banner existed on screen still show.
class RecordingOwner final : public NotificationPanelOutput {
 public:
  void notificationPanelDidAttach(const std::shared_ptr<NotificationPanelViewInput>& panel) override {
    ++attached;
    showLastScheduledNotice(*panel, scheduler.value());
  }
  Emitter<std::vector<NotificationLocal>> scheduler;
  int attached = 0;
};

// Subject and title get the same text, and the optional address decides whether panelMessage makes
// a link or an info message.
NotificationLocal notice(std::string title, std::optional<std::string> url = std::nullopt) {
  NotificationLocal n;
  n.subject = n.title = std::move(title);
  n.loginUrlPath = std::move(url);
  return n;
}

// A single banner goes through all cases in turn. The empty message comes last on purpose of
// order: it has to hide a banner that is showing and clear its text.
TEST_F(NotificationListTest, TheBannerShowsEachMessageInItsColours) {
  // An empty weak_ptr stands for a banner without an owner; messages are put in directly through
  // showPanelMessage.
  auto banner = appkit::make<NotificationPanelView>(std::weak_ptr<NotificationPanelOutput>{});
  EXPECT_TRUE(banner->isHidden());
  // The colour a new banner has before its first message; it is not visible, as the banner starts
  // hidden.
  EXPECT_EQ(banner->layer()->backgroundColor(), quartz::Color::rgb255(255, 0, 0));
  EXPECT_EQ(banner->icon(), nullptr);
  const auto url = *net::URL::parse("https://example.org/pricing");
  struct Case {
    NotificationPanelMessage message;
    std::optional<quartz::Color> background;
    quartz::Color text;
    bool shown;
  } cases[] = {
      {NotificationPanelMessage::error("Failed", "warning"), notificationStyle::errorBackground,
       notificationStyle::errorText, true},
      {NotificationPanelMessage::info("Failed"), notificationStyle::infoBackground, notificationStyle::infoText, true},
      {NotificationPanelMessage::link("Failed", "", url), notificationStyle::infoBackground,
       notificationStyle::infoText, true},
      {NotificationPanelMessage::none(), quartz::Color::clear(), notificationStyle::infoText, false},
  };
  for (const auto& c : cases) {
    showPanelMessage(*banner, c.message);
    EXPECT_EQ(banner->layer()->backgroundColor(), c.background);
    EXPECT_EQ(banner->notificationTextView()->stringValue(), c.shown ? "Failed" : "");
    EXPECT_EQ(banner->notificationTextView()->textColor(), c.text);
    EXPECT_EQ(banner->notificationTextView()->font().name, "Spartan-SemiBold");
    EXPECT_EQ(banner->isHidden(), !c.shown);
  }
  EXPECT_EQ(banner->notificationTextView()->maximumNumberOfLines(), 2);
  EXPECT_EQ(banner->notificationTextView()->alignment(), appkit::TextAlignment::center);
}

// Both emits come before the banner is in a window, so whatever it shows was fetched on attach. Of
// the last list {second, third} the last notice wins.
TEST_F(NotificationListTest, AttachingTheBannerShowsTheLastScheduledNoticeAndClicksDoNothing) {
  auto owner = std::make_shared<RecordingOwner>();
  auto window = shownWindow({0, 0, 320, 100});
  auto banner = appkit::make<NotificationPanelView>(owner);
  owner->scheduler.emit({notice("first")});
  owner->scheduler.emit({notice("second", "not a url"), notice("third", "https://example.org/p")});
  window->contentView()->addSubview(banner);
  EXPECT_EQ(owner->attached, 1);
  EXPECT_FALSE(banner->isHidden());
  EXPECT_EQ(banner->notificationTextView()->stringValue(), "third");
  EXPECT_TRUE(std::holds_alternative<NotificationPanelMessage::Link>(panelMessage(notice("x", "https://a.b/")).value));
  // An address that does not parse falls back to an info message, so the text is still shown.
  EXPECT_TRUE(std::holds_alternative<NotificationPanelMessage::Info>(panelMessage(notice("x", "not a url")).value));

  banner->setFrame({0, 0, 320, 42});
  window->updateIfNeeded();
  click(window, {160, 20});
  EXPECT_FALSE(banner->isHidden()) << "a click changes nothing";

  // The banner has no subscription of its own here, so this notice takes effect only when the
  // removal below makes it attach again and read the last value.
  owner->scheduler.emit({notice("")});
  banner->removeFromSuperview();
  EXPECT_EQ(owner->attached, 2) << "leaving its superview attaches again";
  EXPECT_TRUE(banner->isHidden()) << "a notice without subject is not shown";
}

}  // namespace
}  // namespace vessora
