/*
 * Draws a coloured strip with centred text and decides what it says. A notice becomes a panel
 * message, and `showPanelMessage` turns that into colours, text and visibility through the panel's
 * input interface. In growing mode, changes of text or visibility only ask for a layout pass;
 * `layout` then measures the text and sets the height constraint, which otherwise stays at the
 * usual banner height.
 */
#include "messaging/notifications/screens/notification_panel_view.h"

#include <algorithm>
#include <cmath>

#include "messaging/notifications/screens/notification_screen_style.h"
#include "platform/quartz/font.h"

namespace vessora {

// Picks by shape, not by type: an alternative with a `message` member gives its text, and one
// without it, such as `None`, gives an empty string.
std::string NotificationPanelMessage::text() const {
  return std::visit(
      [](const auto& m) -> std::string {
        if constexpr (requires { m.message; }) {
          return m.message;
        } else {
          return {};
        }
      },
      value);
}

NotificationPanelView::NotificationPanelView(std::weak_ptr<NotificationPanelOutput> output)
    : output_(std::move(output)) {}

void NotificationPanelView::setupViews() {
  // The strip starts hidden, and its first colour is replaced by `updateBackground` before
  // `showPanelMessage` reveals it.
  setHidden(true);
  setWantsLayer(true);
  layer()->setBackgroundColor(quartz::Color::rgb255(255, 0, 0));
  auto text = appkit::make<appkit::TextField>();
  text->setEditable(false);
  text->setSelectable(false);
  text->setBezeled(false);
  text->setDrawsBackground(false);
  text->setAlignment(appkit::TextAlignment::center);
  text->setUsesSingleLineMode(false);
  text->setLineBreakMode(appkit::LineBreakMode::wordWrapping);
  text->setMaximumNumberOfLines(textLines);
  text->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(text);
  notificationTextView_ = std::move(text);
}

// The side and height constraints are kept in members because `setGrowsWithText` and `layout`
// change their constants later.
void NotificationPanelView::setupConstraints() {
  setTranslatesAutoresizingMaskIntoConstraints(false);
  std::vector<appkit::ConstraintPtr> constraints;
  if (notificationTextView_) {
    leading_ = notificationTextView_->leadingAnchor().equalTo(leadingAnchor());
    trailing_ = notificationTextView_->trailingAnchor().equalTo(trailingAnchor());
    constraints = {leading_, trailing_,
                   notificationTextView_->topAnchor().equalTo(topAnchor(), notificationStyle::bannerTextTop),
                   notificationTextView_->bottomAnchor().equalTo(bottomAnchor())};
  }
  height_ = heightAnchor().equalToConstant(notificationStyle::bannerHeight);
  constraints.push_back(height_);
  appkit::LayoutConstraint::activate(constraints);
}

void NotificationPanelView::setPanelHidden(bool hidden) {
  setHidden(hidden);
  // The height of a growing panel depends on whether it is hidden, so both showing and hiding call
  // for a new layout.
  if (growsWithText_) setNeedsLayout(true);
}

void NotificationPanelView::setGrowsWithText(bool grows) {
  growsWithText_ = grows;
  // Zero lifts the limit on the number of lines.
  if (notificationTextView_) notificationTextView_->setMaximumNumberOfLines(grows ? 0 : textLines);
  // Lines of a long message keep off the window's sides.
  if (leading_) leading_->setConstant(grows ? notificationStyle::bannerTextSide : 0);
  // Trailing offsets count to the right, so moving the text inward takes a negative constant.
  if (trailing_) trailing_->setConstant(grows ? -notificationStyle::bannerTextSide : 0);
  setNeedsLayout(true);
}

void NotificationPanelView::layout() {
  View::layout();
  if (!growsWithText_ || !notificationTextView_) return;
  // As much room under the text as a one-line message has; a hidden banner
  // takes no more than its usual height.
  double height = notificationStyle::bannerHeight;
  // The same side insets as the constraints set in growing mode, so the text is measured at the
  // width it is drawn in.
  const double width = bounds().width() - 2 * notificationStyle::bannerTextSide;
  if (!isHidden() && width > 0) {
    const auto& text = *notificationTextView_;
    const auto wrapped = quartz::measureWrappedText(text.stringValue(), text.font(), width);
    const double underOneLine = notificationStyle::bannerHeight - notificationStyle::bannerTextTop -
                                quartz::fontMetrics(text.font()).lineHeight;
    height = std::max(height, std::ceil(notificationStyle::bannerTextTop + wrapped.size.height + underOneLine));
  }
  // Written only on a change, so a pass that finds the height already right leaves the constraint
  // alone.
  if (height_->constant() != height) height_->setConstant(height);
}

void NotificationPanelView::updateBackground(const NotificationPanelMessage& message) {
  quartz::Color color = quartz::Color::clear();
  if (std::holds_alternative<NotificationPanelMessage::Error>(message.value)) {
    color = notificationStyle::errorBackground;
  } else if (!message.isNone()) {
    color = notificationStyle::infoBackground;
  }
  layer()->setBackgroundColor(color);
}

void NotificationPanelView::updateText(const NotificationPanelMessage& message) {
  if (!notificationTextView_) return;
  const bool error = std::holds_alternative<NotificationPanelMessage::Error>(message.value);
  notificationTextView_->setStringValue(message.text());
  notificationTextView_->setTextColor(error ? notificationStyle::errorText : notificationStyle::infoText);
  notificationTextView_->setFont(quartz::Font::namedOrSystem("Spartan-SemiBold", 12));
  // New text may wrap to another number of lines, so the height has to be worked out again.
  if (growsWithText_) setNeedsLayout(true);
}

void NotificationPanelView::viewDidMoveToSuperview() {
  View::viewDidMoveToSuperview();
  if (auto output = output_.lock()) {
    output->notificationPanelDidAttach(std::static_pointer_cast<NotificationPanelView>(shared_from_this()));
  }
}

// Hiding first keeps a half-updated strip, such as new colours with the old text, from being shown
// between the steps.
void showPanelMessage(NotificationPanelViewInput& panel, const NotificationPanelMessage& message) {
  panel.setPanelHidden(true);
  panel.updateBackground(message);
  panel.updateText(message);
  if (!message.isNone()) panel.setPanelHidden(false);
}

NotificationPanelMessage panelMessage(const NotificationLocal& notice) {
  if (notice.loginUrlPath) {
    // An address that does not parse falls through to plain information, so the title is still
    // shown.
    if (auto url = net::URL::parse(*notice.loginUrlPath)) return NotificationPanelMessage::link(notice.title, "", *url);
  }
  return NotificationPanelMessage::info(notice.title);
}

bool showLastScheduledNotice(NotificationPanelViewInput& panel,
                             const std::optional<std::vector<NotificationLocal>>& lastScheduled) {
  panel.setPanelHidden(true);
  // Only the last notice is looked at: when its subject is empty, an earlier one does not take its
  // place and the panel stays hidden.
  if (!lastScheduled || lastScheduled->empty() || lastScheduled->back().subject.empty()) return false;
  showPanelMessage(panel, panelMessage(lastScheduled->back()));
  return true;
}

}  // namespace vessora
