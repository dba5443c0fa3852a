/*
 * Builds the windows that the gallery draws for the message list and the banner. List pages run
 * the real presenter and controller over a fake interactor, so they show what the screen itself
 * lays out; banner pages place panel views straight into a window. notificationPages() ties each
 * page's name and size to the function that builds it, and nothing is built until that function is
 * called. Texts and sending times are fixed, since the pictures are compared with references.
 */
#include "messaging/notifications/screens/gallery/notification_gallery_pages.h"

#include "messaging/notifications/fake_notification_interactor.h"
#include "messaging/notifications/screens/notification_controller.h"
#include "messaging/notifications/screens/notification_panel_view.h"
#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/view_controller.h"
#include "ui/gallery/gallery_canvas.h"

namespace vessora::gallery {

namespace {

// The sending time is given in seconds, as the date's constructor takes it.
NotificationModel message(std::string subject, std::string body, std::int64_t sent) {
  NotificationModel m;
  m.username = "jo";
  m.subject = std::move(subject);
  m.body = std::move(body);
  m.sentDate = dispatch::Date{std::chrono::seconds(sent)};
  return m;
}

// Holds objects that must outlive the function that made them. Nothing is ever removed, so they
// last until the process ends; a shared_ptr<void> still destroys its object as the type it was
// created with.
std::vector<std::shared_ptr<void>>& keptAlive() {
  static std::vector<std::shared_ptr<void>> kept;
  return kept;
}

std::shared_ptr<appkit::Window> listPage(appkit::Size size, std::vector<NotificationModel> messages) {
  auto interactor = std::make_shared<testing::FakeNotificationInteractor>();
  interactor->list = std::move(messages);
  // The page has neither a customer module nor a coordinator, as it only reads rows and shows
  // them.
  auto presenter = NotificationPresenter::make(interactor, nullptr, {});
  auto list = appkit::make<NotificationController>(presenter, [] { return nullptr; });
  // Only the window is returned, so the interactor and the controller are kept here. The presenter
  // needs no entry of its own, because the controller shares ownership of it.
  keptAlive().push_back(interactor);
  keptAlive().push_back(list);
  auto window = pageWindow(size);
  auto view = list->view();
  // loadView turned this off for use with constraints; the page positions the view by its frame,
  // so it goes back on.
  view->setTranslatesAutoresizingMaskIntoConstraints(true);
  place(window, view, {0, 0, size.width, size.height});
  // Called by hand and only after the view is placed: the controller pins its view to the
  // superview it finds at this moment.
  list->viewDidAppear();
  window->updateIfNeeded();
  return window;
}

std::shared_ptr<appkit::Window> bannersPage(appkit::Size size, const std::vector<NotificationPanelMessage>& messages) {
  auto window = pageWindow(size);
  // Banners are 42 high and 50 apart, which leaves 8 between them. A height of 170 puts three at y
  // 120, 70 and 20; a height of 120 has room for two, at 70 and 20.
  double y = size.height - 50;
  for (const auto& message : messages) {
    // The empty weak pointer means that the banner has no output to report to.
    auto banner = appkit::make<NotificationPanelView>(std::weak_ptr<NotificationPanelOutput>{});
    banner->setTranslatesAutoresizingMaskIntoConstraints(true);
    place(window, banner, {0, y, size.width, 42});
    showPanelMessage(*banner, message);
    y -= 50;
  }
  window->updateIfNeeded();
  return window;
}

std::shared_ptr<appkit::Window> bannerPage(appkit::Size size) {
  // The result is dereferenced at once, so this literal has to stay a URL that parses.
  const auto url = *net::URL::parse("https://example.org/pricing/");
  return bannersPage(
      size, {NotificationPanelMessage::error("Your password is wrong. Please try again."),
             NotificationPanelMessage::info("Your plan renews tomorrow"),
             NotificationPanelMessage::link(
                 "You have used 90% of your traffic this month. Upgrade for unlimited traffic.", "", url)});
}

// Messages of ten lines' worth: the banner keeps two of them.
std::shared_ptr<appkit::Window> longBannerPage(appkit::Size size) {
  const std::string tenLines =
      "We will move our servers in Frankfurt, Amsterdam and London to new hardware this weekend. Connections "
      "there may drop for a few minutes between 02:00 and 04:00 UTC on Saturday and Sunday. Your app reconnects "
      "by itself once the move is done, and the kill switch keeps your traffic blocked while it does. If you "
      "need a stable connection during these hours, pick a location in another country for the weekend.";
  return bannersPage(size, {NotificationPanelMessage::error(tenLines), NotificationPanelMessage::info(tenLines)});
}

// Strong text, emphasis, a list, a link and HTML tags in one body, so that a single page shows how
// each is drawn.
const std::string kMarkdown =
    "Our **new servers** in *Lisbon* are live.\n\n- faster routes\n- lower latency\n\nRead more on "
    "[our blog](https://example.org/blog). <b>HTML</b> stays text.";

}  // namespace

// The list is built on the first call and lives as long as the program, so callers may keep the
// reference.
const std::vector<Page>& notificationPages() {
  static const std::vector<Page> pages = {
      {"notification-list-empty", {320, 400}, [](appkit::Size s) { return listPage(s, {}); }},
      {"notification-list-messages",
       {320, 480},
       [](appkit::Size s) {
         return listPage(s, {message("New locations", kMarkdown, 1'772'656'200),
                             message("Maintenance", "Short **maintenance** tonight from 02:00 to 03:00 UTC.",
                                     1'772'000'000)});
       }},
      {"notification-list-unread",
       {320, 480},
       [](appkit::Size s) {
         std::string longBody;
         // Fourteen short paragraphs make the body long through line breaks, whereas the
         // long-messages page below does it through text that wraps.
         for (int i = 1; i <= 14; ++i) longBody += "Paragraph " + std::to_string(i) + ".\n\n";
         return listPage(s, {message("Unread: a long message", longBody, 1'772'656'200),
                             message("Unread: traffic", "You have *1 GB* left.", 1'772'600'000)});
       }},
      {"notification-list-long-messages",
       {320, 480},
       [](appkit::Size s) {
         const std::string tenLines =
             "We will move our servers in **Frankfurt**, **Amsterdam** and **London** to new hardware this "
             "weekend. Connections there may drop for a few minutes between 02:00 and 04:00 UTC on Saturday "
             "and Sunday.\n\nYour app reconnects by itself once the move is done, and the kill switch keeps "
             "your traffic blocked while it does.\n\nIf you need a stable connection during these hours, pick "
             "a location in another country for the weekend. Read more on "
             "[our status page](https://example.org/status). Thank you for your patience while we make the "
             "network faster for everyone, and see you on the other side.";
         // The subject is long as well, so the page also shows a title that is too wide for one
         // line beside a short second message.
         return listPage(s, {message("Planned maintenance this weekend in three of our busiest locations",
                                     tenLines, 1'772'656'200),
                             message("Traffic", "You have *1 GB* left.", 1'772'600'000)});
       }},
      {"notification-banner", {320, 170}, bannerPage},
      {"notification-banner-long", {320, 120}, longBannerPage},
  };
  return pages;
}

}  // namespace vessora::gallery
