/*
 * Turns each notice's Markdown body into text and passes it to the notification center with the
 * title.
 */
#include "messaging/notifications/user_notification_presenter.h"

#include "platform/markdown/markdown_renderer.h"

namespace vessora {

// The colour repeats notificationStyle::quietText as numbers, so a change of one has to be made in
// the other.
markdown::AttributedText UserNotificationPresenter::renderBody(const std::string& body) {
  const markdown::MarkdownRenderer renderer({"Spartan-Light", 14, quartz::Color::rgb255(122, 134, 190)});
  return renderer.render(body);
}

void UserNotificationPresenter::present(const std::vector<NotificationLocal>& notices,
                                        notify::UserNotificationCenter& center) {
  // Only the title and the body's plain text reach the desktop.
  for (const auto& notice : notices) {
    center.add({identifier, notice.title, renderBody(notice.body).string, true});
  }
}

}  // namespace vessora
