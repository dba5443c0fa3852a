/*
 * Lays out the traffic strip, a progress bar that fills the width beside a fixed upgrade button,
 * and turns plain values into what it shows. A ratio becomes a bar length and a colour, and a text
 * key with an optional number becomes localised words. In the other direction the view tells its
 * output about two things, being attached to a superview and a tap on the button.
 */
#include "vpn/screens/traffic_panel_view.h"

#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/weak_action.h"
#include "platform/system/bundle.h"

namespace vessora {

namespace {

constexpr quartz::Color kTrack = quartz::Color::rgb255(122, 134, 190);
constexpr quartz::Color kText = quartz::Color::rgb255(21, 25, 53);
constexpr quartz::Color kButton = quartz::Color::rgb255(40, 215, 153);
constexpr quartz::Color kButtonTitle = quartz::Color::rgb255(45, 51, 82);

}  // namespace

TrafficPanelView::TrafficPanelView(std::shared_ptr<TrafficPanelViewOutput> output) : output_(std::move(output)) {}

quartz::Color TrafficPanelView::progressColor(double ratio) {
  // Each range includes its lower bound and excludes its upper one, so 0.5 is already orange and
  // 0.9 already red. Negative ratios, those above 1 and NaN fail both tests and end up red.
  if (ratio >= 0 && ratio < 0.5) return quartz::Color::rgb255(40, 215, 153);
  if (ratio >= 0.5 && ratio < 0.9) return quartz::Color::rgb255(240, 131, 51);
  return quartz::Color::rgb255(228, 59, 105);
}

std::string TrafficPanelView::text(const TrafficText& text) {
  std::string shown = system::Bundle::main()->localizedString(text.key);
  if (!text.gigabytes) return shown;
  // Just the first %d is replaced: with 2, "%d GB left" becomes "2 GB left". A text without the
  // placeholder is returned as it stands.
  if (const auto at = shown.find("%d"); at != std::string::npos) {
    shown.replace(at, 2, std::to_string(*text.gigabytes));
  }
  return shown;
}

void TrafficPanelView::setupViews() {
  setTranslatesAutoresizingMaskIntoConstraints(false);
  appkit::View::setHidden(true);

  progressView_ = appkit::make<ProgressView>();
  progressView_->setTextFont(quartz::Font::namedOrSystem("Spartan-Medium", 11));
  // Fill and background start in the same colour, so no fill stands out until setProgress picks
  // one by ratio.
  progressView_->setProgressColor(kTrack);
  progressView_->setWantsLayer(true);
  progressView_->layer()->setBackgroundColor(kTrack);
  addSubview(progressView_);

  upgradeButton_ = appkit::make<appkit::Button>();
  upgradeButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
  upgradeButton_->setBordered(false);
  upgradeButton_->setBezelStyle(appkit::BezelStyle::regularSquare);
  upgradeButton_->setWantsLayer(true);
  upgradeButton_->layer()->setBackgroundColor(kButton);
  upgradeButton_->setFont(quartz::Font::namedOrSystem("Spartan-Bold", 11));
  // The view owns the button, so an action that owned the view would keep both alive for good.
  upgradeButton_->setOnAction(appkit::weakAction(sharedAs<TrafficPanelView>(), [](TrafficPanelView& self) {
    if (self.output_) self.output_->upgradeTapped();
  }));
  addSubview(upgradeButton_);
}

// The bar ends where the button starts: in a strip 320 wide it gets 320 - 97 = 223 points.
void TrafficPanelView::setupConstraints() {
  appkit::LayoutConstraint::activate({
      progressView_->leadingAnchor().equalTo(leadingAnchor()),
      progressView_->topAnchor().equalTo(topAnchor()),
      progressView_->bottomAnchor().equalTo(bottomAnchor()),
      progressView_->trailingAnchor().equalTo(upgradeButton_->leadingAnchor()),
      upgradeButton_->trailingAnchor().equalTo(trailingAnchor()),
      upgradeButton_->topAnchor().equalTo(topAnchor()),
      upgradeButton_->bottomAnchor().equalTo(bottomAnchor()),
      upgradeButton_->widthAnchor().equalToConstant(upgradeButtonWidth),
  });
}

void TrafficPanelView::viewDidMoveToSuperview() {
  View::viewDidMoveToSuperview();
  if (!superview()) return;
  // The title is set here, not at creation, so the button shows the texts
  // of the bundle the application runs with.
  upgradeButton_->setTitle(system::Bundle::main()->localizedString("trafficUsage.button.text"));
  upgradeButton_->cell()->setTextColor(kButtonTitle);
  // Comes last, so the button is finished before the output starts to drive the view.
  if (output_) output_->viewAttached();
}

void TrafficPanelView::setProgress(double ratio) {
  if (!progressView_) return;
  progressView_->setProgress(ratio);
  progressView_->setProgressColor(progressColor(ratio));
  progressView_->setTextColor(kText);
}

void TrafficPanelView::setText(const TrafficText& shown) {
  if (progressView_) progressView_->setText(text(shown));
}

}  // namespace vessora
