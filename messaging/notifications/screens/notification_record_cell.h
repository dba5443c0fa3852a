#pragma once

#include <functional>
#include <memory>
#include <string>

#include "messaging/notifications/notification_presenter.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/text_view.h"
#include "ui/controls/views/view.h"

namespace vessora {

// Opens a link of a message body; the shell decides which links it opens.
using MessageLinkOpener = std::function<void(const std::string& url)>;

// A text view that shows no more than a number of lines of its text, cut
// again whenever its width changes.
class LineLimitedTextView : public appkit::TextView {
 public:
  explicit LineLimitedTextView(int maxLines) : maxLines_(maxLines) {}

  void setFullText(appkit::AttributedString text);
  const appkit::AttributedString& fullText() const { return full_; }
  int maximumNumberOfLines() const { return maxLines_; }

  void layout() override;

 private:
  void cut();

  const int maxLines_;
  appkit::AttributedString full_;
  double cutWidth_ = -1;
};

// One message of the list: title, date, the Markdown body cut at ten lines
// and a separator. The row takes no clicks except on a body's link, which
// goes to the opener.
class NotificationRecordCell final : public View, public appkit::TextViewDelegate {
 public:
  static constexpr int bodyLines = 10;

  explicit NotificationRecordCell(MessageLinkOpener openLink = {});

  void configure(const NotificationCellModel& model);
  // The row that shows the whole of `model`'s body up to its tenth line at
  // `width`; never less than the list's row height.
  static double heightFitting(const NotificationCellModel& model, double width);

  const std::shared_ptr<appkit::TextField>& titleField() const { return titleField_; }
  const std::shared_ptr<appkit::TextField>& dateField() const { return dateField_; }
  const std::shared_ptr<LineLimitedTextView>& textView() const { return textView_; }
  const std::shared_ptr<View>& line() const { return line_; }

  std::shared_ptr<appkit::View> hitTest(appkit::Point point) override;
  bool textViewClickedOnLink(appkit::TextView&, const std::string& link, size_t at) override;

 protected:
  void setupViews() override;
  void setupConstraints() override;

 private:
  MessageLinkOpener openLink_;
  std::shared_ptr<appkit::TextField> titleField_;
  std::shared_ptr<appkit::TextField> dateField_;
  std::shared_ptr<LineLimitedTextView> textView_;
  std::shared_ptr<View> line_;
};

// "dd/MM/yyyy" in the user's time zone.
std::string notificationDateText(dispatch::Date date);

}  // namespace vessora
