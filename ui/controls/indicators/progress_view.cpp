/*
 * Shows a value as the width of a bar, using a layout constraint tied to the view's own width,
 * with a text field laid over it. setupViews creates both subviews and setupConstraints pins them.
 * The setters store their value first and pass it on only when the subview exists.
 */
#include "ui/controls/indicators/progress_view.h"

namespace vessora {

void ProgressView::setupViews() {
  progressView_ = appkit::make<appkit::View>();
  addSubview(progressView_);
  remainingField_ = appkit::make<appkit::TextField>();
  remainingField_->setBezeled(false);
  remainingField_->setDrawsBackground(false);
  remainingField_->setEditable(false);
  remainingField_->setSelectable(false);
  remainingField_->setTranslatesAutoresizingMaskIntoConstraints(false);
  remainingField_->setFocusRingType(appkit::FocusRingType::none);
  remainingField_->setAlignment(appkit::TextAlignment::center);
  // Added after the bar, so the text is drawn on top of it.
  addSubview(remainingField_);
}

void ProgressView::setupConstraints() {
  setTranslatesAutoresizingMaskIntoConstraints(false);
  if (!progressView_ || !remainingField_) return;
  progressView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  remainingField_->setTranslatesAutoresizingMaskIntoConstraints(false);
  // A multiplier of zero keeps the bar empty until a progress is set.
  widthConstraint_ = progressView_->widthAnchor().equalTo(widthAnchor(), 0.0, 0);
  appkit::LayoutConstraint::activate({
      remainingField_->centerYAnchor().equalTo(centerYAnchor()),
      remainingField_->leadingAnchor().equalTo(leadingAnchor()),
      remainingField_->trailingAnchor().equalTo(trailingAnchor()),
      progressView_->leadingAnchor().equalTo(leadingAnchor()),
      progressView_->topAnchor().equalTo(topAnchor()),
      progressView_->bottomAnchor().equalTo(bottomAnchor()),
      widthConstraint_,
  });
}

void ProgressView::setProgress(double progress) {
  progress_ = progress;
  updateProgressWidth();
}

void ProgressView::updateProgressWidth() {
  // NaN fails both comparisons, so it is turned away with the rest.
  if (!(progress_ >= 0 && progress_ <= 1)) return;
  // The old width must be released first, or two different multiples of the same width would both
  // be required.
  if (widthConstraint_) widthConstraint_->setActive(false);
  if (!progressView_) return;
  // Tied to the view's width rather than to a number: 0.25 in a 200-point view gives 50, and a
  // later resize needs no new call.
  widthConstraint_ = progressView_->widthAnchor().equalTo(widthAnchor(), progress_, 0);
  widthConstraint_->setActive(true);
}

void ProgressView::setProgressColor(quartz::Color color) {
  progressColor_ = color;
  if (!progressView_) return;
  // The view has to be layer-backed before its layer can take a colour.
  progressView_->setWantsLayer(true);
  progressView_->layer()->setBackgroundColor(color);
}

void ProgressView::setTextFont(quartz::Font font) {
  textFont_ = font;
  if (remainingField_) remainingField_->setFont(std::move(font));
}

void ProgressView::setText(std::string text) {
  text_ = text;
  if (remainingField_) remainingField_->setStringValue(std::move(text));
}

void ProgressView::setTextColor(quartz::Color color) {
  textColor_ = color;
  if (remainingField_) remainingField_->setTextColor(color);
}

}  // namespace vessora
