/*
 * Draws one message as a row with title, date, body and separator, and works out how tall that row
 * must be. `configure` fills the row, while `heightFitting` measures the same model without a row,
 * so its sums have to follow the constraints. The body view keeps the full text and cuts it to a
 * number of lines whenever its width changes. Clicks reach the body only on a link, which goes to
 * the opener given at construction.
 */
#include "messaging/notifications/screens/notification_record_cell.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "messaging/notifications/screens/notification_body.h"
#include "messaging/notifications/screens/notification_screen_style.h"
#include "platform/appkit/layout_constraint.h"

namespace vessora {

namespace {
// Shared by the title field and `heightFitting`, so that the measured title height is that of the
// drawn font.
quartz::Font titleFont() { return quartz::Font::namedOrSystem("Spartan-SemiBold", 13.5); }
}  // namespace

void LineLimitedTextView::setFullText(appkit::AttributedString text) {
  full_ = std::move(text);
  // No real width is -1, so the text counts as not yet cut until `cut` records the current width.
  cutWidth_ = -1;
  cut();
}

void LineLimitedTextView::layout() {
  // The cut comes before the base layout, which then works on the shortened text. An unchanged
  // width needs no new cut.
  if (bounds().size.width != cutWidth_) cut();
  appkit::TextView::layout();
}

// Starts from `full_` each time, so a row that gets wider regains lines it had lost. Without a
// usable width the full text is set, and `layout` cuts it once the width changes. A width of 300
// with a padding of 5 leaves lines of 290.
void LineLimitedTextView::cut() {
  cutWidth_ = bounds().size.width;
  const double lineWidth = cutWidth_ - 2 * lineFragmentPadding();
  setAttributedString(lineWidth > 0 ? cutToLines(full_, lineWidth, maxLines_) : full_);
}

// The day is taken in the local time zone, so one instant may read differently on two machines.
// The fourth of March 2026 gives "04/03/2026".
std::string notificationDateText(dispatch::Date date) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32] = {};
  std::strftime(text, sizeof text, "%d/%m/%Y", &local);
  return text;
}

NotificationRecordCell::NotificationRecordCell(MessageLinkOpener openLink) : openLink_(std::move(openLink)) {
  titleField_ = appkit::make<appkit::TextField>();
  dateField_ = appkit::make<appkit::TextField>();
  textView_ = appkit::make<LineLimitedTextView>(bodyLines);
  line_ = appkit::make<View>();
}

static void setUpLabel(appkit::TextField& field, const char* font, double size, appkit::TextAlignment alignment) {
  field.setTranslatesAutoresizingMaskIntoConstraints(false);
  field.setEditable(false);
  field.setSelectable(false);
  field.setUsesSingleLineMode(false);
  field.setBezeled(false);
  field.setDrawsBackground(false);
  field.setAlignment(alignment);
  field.setTextColor(quartz::Color::white());
  field.setFont(quartz::Font::namedOrSystem(font, size));
}

void NotificationRecordCell::setupViews() {
  setWantsLayer(true);
  layer()->setBackgroundColor(quartz::Color::clear());
  // `shared_from_this` needs an owner, so the delegate is set here and not in the constructor.
  textView_->setDelegate(std::static_pointer_cast<NotificationRecordCell>(shared_from_this()));
  addSubview(titleField_);
  addSubview(dateField_);
  addSubview(textView_);
  addSubview(line_);

  setUpLabel(*titleField_, "Spartan-SemiBold", 13.5, appkit::TextAlignment::left);
  titleField_->setFont(titleFont());
  // Lower than the date's 1000, so in a narrow row the title gives way and the date stays whole.
  titleField_->setContentCompressionResistancePriority(750, appkit::Orientation::horizontal);
  // A title longer than the room before the date says so, rather than
  // stopping in the middle of a word.
  titleField_->setLineBreakMode(appkit::LineBreakMode::truncatingTail);
  setUpLabel(*dateField_, "Spartan-SemiBold", 12, appkit::TextAlignment::right);
  dateField_->setContentCompressionResistancePriority(1000, appkit::Orientation::horizontal);

  line_->setTranslatesAutoresizingMaskIntoConstraints(false);
  line_->setWantsLayer(true);
  line_->layer()->setBackgroundColor(notificationStyle::separatorColor);

  textView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  textView_->setLineFragmentPadding(notificationStyle::bodyLinePadding);
  // Lines past the row's end stay out of the row below.
  textView_->setWantsLayer(true);
  textView_->layer()->setMasksToBounds(true);
}

// The vertical gaps here are repeated in `heightFitting`; change both together. The body reaches
// past the row margin by its line padding so that its letters line up with the title: with a
// margin of 20 and a padding of 5, the view starts at 15 and its text at 20.
void NotificationRecordCell::setupConstraints() {
  appkit::LayoutConstraint::activate({
      titleField_->topAnchor().equalTo(topAnchor(), 1),
      titleField_->leadingAnchor().equalTo(leadingAnchor(), notificationStyle::rowMargin),
      titleField_->trailingAnchor().lessThanOrEqualTo(dateField_->leadingAnchor(), -10),
      dateField_->topAnchor().equalTo(topAnchor(), 3),
      dateField_->trailingAnchor().equalTo(trailingAnchor(), -notificationStyle::rowMargin),
      line_->leadingAnchor().equalTo(leadingAnchor()),
      line_->trailingAnchor().equalTo(trailingAnchor()),
      line_->heightAnchor().equalToConstant(1),
      line_->bottomAnchor().equalTo(bottomAnchor(), -7),
      textView_->topAnchor().equalTo(titleField_->bottomAnchor(), 10),
      textView_->leadingAnchor().equalTo(leadingAnchor(), notificationStyle::rowMargin - notificationStyle::bodyLinePadding),
      textView_->trailingAnchor().equalTo(trailingAnchor(), notificationStyle::bodyLinePadding - notificationStyle::rowMargin),
      textView_->bottomAnchor().equalTo(line_->topAnchor(), -notificationStyle::bodySeparatorGap),
  });
}

void NotificationRecordCell::configure(const NotificationCellModel& model) {
  titleField_->setStringValue(model.title);
  dateField_->setStringValue(notificationDateText(model.sentDate));
  textView_->setFullText(attributedBody(model.body));
}

double NotificationRecordCell::heightFitting(const NotificationCellModel& model, double width) {
  // The line width the live row arrives at too, since the padding cancels out there. A 320-wide
  // row with margins of 20 leaves 280.
  const double lineWidth = width - 2 * notificationStyle::rowMargin;
  if (lineWidth <= 0) return notificationStyle::rowHeight;
  auto body = appkit::make<appkit::TextView>(appkit::Rect{0, 0, lineWidth, 1});
  body->setAttributedString(cutToLines(attributedBody(model.body), lineWidth, bodyLines));
  const double title = std::ceil(quartz::measureText(model.title, titleFont()).height);
  // The constraints' gaps: title from the top, body under the title, the
  // gap over the separator, the separator and the space under it.
  const double needed =
      1 + title + 10 + std::ceil(body->contentHeight()) + notificationStyle::bodySeparatorGap + 1 + 7;
  // Short messages keep the standard row height; only a taller sum stretches the row.
  return std::max(notificationStyle::rowHeight, needed);
}

std::shared_ptr<appkit::View> NotificationRecordCell::hitTest(appkit::Point point) {
  // Only a link takes a click; the rest of the row lets it through.
  auto hit = View::hitTest(point);
  if (hit != textView_) return nullptr;
  auto parent = superview();
  // `point` is in the superview's coordinates, so it goes through the window to reach the text
  // view's own. Without a superview it is taken as a window point.
  const appkit::Point inWindow = parent ? parent->convertPointToView(point, nullptr) : point;
  return textView_->linkAt(textView_->convertPointFromView(inWindow, nullptr)) ? hit : nullptr;
}

bool NotificationRecordCell::textViewClickedOnLink(appkit::TextView&, const std::string& link, size_t) {
  // The renderer keeps only web and mail links, and the opener checks again.
  if (openLink_) openLink_(link);
  // True marks the click as handled, also when no opener was given.
  return true;
}

}  // namespace vessora
