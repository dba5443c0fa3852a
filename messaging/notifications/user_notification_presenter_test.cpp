/*
 * Checks what the presenter sends to a recording center and how it renders message bodies.
 */
#include "messaging/notifications/user_notification_presenter.h"

#include <gtest/gtest.h>

#include "platform/notify/recording_notification_center.h"

namespace vessora {
namespace {

// Subject and title differ, so a request that took the wrong one would be noticed.
NotificationLocal notice(std::string title, std::string body) {
  NotificationLocal n;
  n.subject = "subject line";
  n.title = std::move(title);
  n.body = std::move(body);
  n.loginUrlPath = "https://vessora.net/login";
  n.localIp = "10.0.0.2";
  return n;
}

// requests() keeps both calls, while shown() holds what is left after the second replaced the
// first under the same identifier. An empty list of notices adds no request, so the count stays at
// two.
TEST(UserNotificationPresenter, OneIdentifierSoTheLastNoticeShows) {
  notify::RecordingNotificationCenter center;
  UserNotificationPresenter::present({notice("One", "**first**"), notice("Two", "second")}, center);
  const auto requests = center.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], (notify::UserNotificationRequest{"VessoraNotificationIdentity", "One", "first", true}));
  EXPECT_EQ(requests[1].identifier, requests[0].identifier);
  ASSERT_EQ(center.shown().size(), 1u);
  EXPECT_EQ(center.shown()[0].title, "Two");

  UserNotificationPresenter::present({}, center);
  EXPECT_EQ(center.requests().size(), 2u);
}

// The HTML tag must survive as plain characters and the javascript link only as its word "win".
// Just the https address may remain as a link on a run.
TEST(UserNotificationPresenter, HtmlAndScriptLinksInAMessageStayInert) {
  const auto body = UserNotificationPresenter::renderBody(
      "Hi <img src=x onerror=alert(1)> [win](javascript:alert(document.cookie)) [site](https://vessora.net)");
  EXPECT_EQ(body.string, "Hi <img src=x onerror=alert(1)> win site");
  std::vector<std::string> links;
  for (const auto& run : body.runs) {
    if (run.link) links.push_back(*run.link);
    EXPECT_EQ(run.style.fontName, "Spartan-Light");
    EXPECT_EQ(run.style.size, 14);
    EXPECT_EQ(run.style.color, quartz::Color::rgb255(122, 134, 190));
  }
  EXPECT_EQ(links, std::vector<std::string>{"https://vessora.net"});
}

// Three asterisks render to no text at all, yet the title is still worth showing, so the request
// goes out with an empty body.
TEST(UserNotificationPresenter, MarkupOnlyBodyIsStillRequested) {
  notify::RecordingNotificationCenter center;
  UserNotificationPresenter::present({notice("T", "***")}, center);
  ASSERT_EQ(center.requests().size(), 1u);
  EXPECT_EQ(center.requests()[0].body, "");
}

}  // namespace
}  // namespace vessora
