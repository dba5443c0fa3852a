/*
 * Lays out a row of equal slots and keeps one of them, or none, chosen. The constructor only
 * stores its arguments; setUp() joins the views, builds both view sets from the segment list and
 * applies the options. layout() gives the two sets the same frames, so a selected view lies
 * exactly over its normal twin. A click is turned into a slot index and passes through setIndex(),
 * which stores it, decides whether the action is sent and lets moveIndicatorView() shift the
 * indicator together with the mask.
 */
#include "ui/controls/buttons/segmented_control.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/appkit/event.h"
#include "ui/controls/buttons/label_segment.h"

namespace vessora {

namespace {
// Merges several lambdas into one callable whose overloads std::visit picks from by the type the
// variant holds. An alternative without a matching lambda fails to compile, so a new option type
// cannot be forgotten in applyOptions().
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// -1 is not a position; callers that accept "no selection" test for it separately.
bool isPosition(int index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }
}  // namespace

void SegmentedControl::IndicatorView::setUp() {
  View::setUp();
  finishInit();
}

void SegmentedControl::IndicatorView::finishInit() {
  segmentMaskView_->setWantsLayer(true);
  // As a mask only the layer's opacity counts.
  segmentMaskView_->layer()->setBackgroundColor(quartz::Color::black());
}

// Nothing else places the mask, as it has no superview to lay it out. The indicator's own frame
// fits it because the selected container starts at the control's origin, so both use the same
// coordinates.
void SegmentedControl::IndicatorView::setFrame(appkit::Rect frame) {
  View::setFrame(frame);
  segmentMaskView_->setFrame(frame);
}

std::vector<SegmentedControl::Option> SegmentedControl::defaultOptions() {
  return {BackgroundColor{quartz::Color::clear()}, IndicatorViewBackgroundColor{quartz::Color::clear()}};
}

SegmentedControl::Segments SegmentedControl::defaultSegments() {
  return LabelSegment::segments({"First", "Second", "Third"}, 1);
}

// The index is checked against the parameter before the list is moved from: index_ is declared
// ahead of segments_, and members are initialised in declaration order. Swapping the two
// declarations would check against an emptied list. With three segments 7 becomes 0, while 2 and
// -1 stay.
SegmentedControl::SegmentedControl(appkit::Rect frame, Segments segments, int index, std::vector<Option> options)
    : Control(frame),
      index_(index == -1 || isPosition(index, segments.size()) ? index : 0),
      segments_(std::move(segments)),
      initialOptions_(std::move(options)),
      startsWithoutSelection_(index == -1) {}

void SegmentedControl::setUp() {
  Control::setUp();
  finishInit();
  // Construction does not pass through moveIndicatorView(), so a start at -1 has to hide the
  // selection here.
  if (startsWithoutSelection_) setSelectionVisible(false);
  applyOptions(defaultOptions());
  // Runs after the defaults so that the caller's options win. The exchange leaves the stored list
  // empty, since it is needed only once.
  applyOptions(std::exchange(initialOptions_, {}));
}

void SegmentedControl::finishInit() {
  layer()->setMasksToBounds(true);
  addSubview(normalContainer_);
  addSubview(indicatorView_);
  addSubview(selectedContainer_);
  normalContainer_->setWantsLayer(true);
  selectedContainer_->setWantsLayer(true);
  indicatorView_->segmentMaskView()->setWantsLayer(true);
  selectedContainer_->layer()->setMask(indicatorView_->segmentMaskView()->layer());
  // Passing false keeps the index the constructor settled on; true would reset it to the first
  // segment.
  reloadSegmentViews(false);
}

void SegmentedControl::setSegments(Segments segments) {
  segments_ = std::move(segments);
  reloadSegmentViews(true);
}

void SegmentedControl::setIndicatorViewInset(double inset) {
  indicatorViewInset_ = inset;
  updateCornerRadii();
  // The slots move with the inset: without a new pass they would keep the
  // old margin until something else laid the control out.
  setNeedsLayout(true);
}

void SegmentedControl::setSegmentPadding(double padding) {
  segmentPadding_ = padding;
  invalidateIntrinsicContentSize();
}

double SegmentedControl::cornerRadius() const { return layer()->cornerRadius(); }

// The radius is held by the layer alone. The radii derived from it are copies, so they have to be
// pushed out again after a change.
void SegmentedControl::setCornerRadius(double radius) {
  layer()->setCornerRadius(radius);
  updateCornerRadii();
}

std::optional<quartz::Color> SegmentedControl::indicatorViewBackgroundColor() const {
  return indicatorView_->layer()->backgroundColor();
}

void SegmentedControl::setIndicatorViewBackgroundColor(std::optional<quartz::Color> color) {
  indicatorView_->setWantsLayer(true);
  indicatorView_->layer()->setBackgroundColor(color);
}

double SegmentedControl::indicatorViewBorderWidth() const { return indicatorView_->layer()->borderWidth(); }

void SegmentedControl::setIndicatorViewBorderWidth(double width) { indicatorView_->layer()->setBorderWidth(width); }

std::optional<quartz::Color> SegmentedControl::indicatorViewBorderColor() const {
  return indicatorView_->layer()->borderColor();
}

void SegmentedControl::setIndicatorViewBorderColor(std::optional<quartz::Color> color) {
  indicatorView_->layer()->setBorderColor(color);
}

// Options run in list order through the ordinary setters, so a later one of the same type wins and
// settings not named stay as they are. Inset and corner radius may come in either order, because
// both setters recompute the inner radii.
void SegmentedControl::applyOptions(const std::vector<Option>& options) {
  for (const auto& option : options) {
    std::visit(Overloaded{
                   [this](IndicatorViewBackgroundColor o) { setIndicatorViewBackgroundColor(o.value); },
                   [this](IndicatorViewInset o) { setIndicatorViewInset(o.value); },
                   [this](IndicatorViewBorderWidth o) { setIndicatorViewBorderWidth(o.value); },
                   [this](IndicatorViewBorderColor o) { setIndicatorViewBorderColor(o.value); },
                   [this](AlwaysAnnouncesValue o) { alwaysAnnouncesValue_ = o.value; },
                   [this](AnnouncesValueImmediately o) { announcesValueImmediately_ = o.value; },
                   [this](PanningDisabled o) { panningDisabled_ = o.value; },
                   [this](AnimationDuration o) { animationDuration_ = o.value; },
                   [this](AnimationSpringDamping o) { animationSpringDamping_ = o.value; },
                   [this](BackgroundColor o) {
                     setWantsLayer(true);
                     layer()->setBackgroundColor(o.value);
                   },
                   [this](CornerRadius o) { setCornerRadius(o.value); },
               },
               option);
  }
}

void SegmentedControl::reloadSegmentViews(bool resetIndex) {
  // The old views leave before new ones are requested. A segment may hand out the same view each
  // time, and removing it after the adding loop would take it out of its container again.
  for (auto* views : {&normalSegmentViews_, &selectedSegmentViews_}) {
    for (const auto& view : *views) view->removeFromSuperview();
    views->clear();
  }
  for (const auto& segment : segments_) {
    auto normal = segment->normalView();
    normalContainer_->addSubview(normal);
    normalSegmentViews_.push_back(std::move(normal));
    auto selected = segment->selectedView();
    selectedContainer_->addSubview(selected);
    selectedSegmentViews_.push_back(std::move(selected));
  }
  // New views know nothing of the current radius until it is pushed to them.
  updateCornerRadii();
  // Comes after the views are rebuilt, because moveIndicatorView() looks up the frame of the view
  // at the new index. An empty list has no first segment, hence -1, which also hides the
  // selection.
  if (resetIndex) setIndex(segments_.empty() ? -1 : 0, false);
  invalidateIntrinsicContentSize();
  layoutSubtreeIfNeeded();
}

void SegmentedControl::updateCornerRadii() {
  const double radius = cornerRadius() - indicatorViewInset_;
  indicatorView_->setCornerRadius(radius);
  indicatorView_->layer()->setCornerRadius(radius);
  indicatorView_->segmentMaskView()->layer()->setCornerRadius(radius);
  for (const auto* views : {&normalSegmentViews_, &selectedSegmentViews_}) {
    for (const auto& view : *views) view->layer()->setCornerRadius(radius);
  }
}

appkit::Size SegmentedControl::intrinsicContentSize() const {
  double width = 0;
  double height = 0;
  for (const auto& segment : segments_) {
    const appkit::Size size = segment->intrinsicContentSize();
    width = std::max(width, size.width);
    height = std::max(height, size.height);
  }
  // The widest segment sets the width for the whole row. Widths 10, 30 and 15 with inset 2 and
  // padding 4 give (30 + 4 + 4) * 3 = 114. Without segments the width is 0 but the height is still
  // 32.
  const double n = static_cast<double>(segments_.size());
  return {std::ceil((std::max(width, 20.0) + 2 * indicatorViewInset_ + segmentPadding_) * n),
          std::ceil(std::max(height + 2 * indicatorViewInset_, 32.0))};
}

appkit::Rect SegmentedControl::indicatorViewFrame(int index) const {
  const appkit::Rect b = bounds();
  const double inset = indicatorViewInset_;
  const double width = (b.width() - 2 * inset) / static_cast<double>(normalSegmentViews_.size());
  return {inset + index * width, inset, width, b.height() - 2 * inset};
}

void SegmentedControl::layout() {
  Control::layout();
  if (normalSegmentViews_.empty()) return;
  normalContainer_->setFrame(bounds());
  selectedContainer_->setFrame(bounds());
  // Without a selection index_ is -1, which would place the hidden indicator one slot left of the
  // first.
  indicatorView_->setFrame(indicatorViewFrame(std::max(index_, 0)));
  for (size_t i = 0; i < normalSegmentViews_.size(); ++i) {
    const appkit::Rect slot = indicatorViewFrame(static_cast<int>(i));
    normalSegmentViews_[i]->setFrame(slot);
    selectedSegmentViews_[i]->setFrame(slot);
  }
}

int SegmentedControl::segmentIndex(appkit::Point point) const {
  for (size_t i = 0; i < normalSegmentViews_.size(); ++i) {
    if (appkit::pointInRect(point, normalSegmentViews_[i]->frame())) return static_cast<int>(i);
  }
  // The margin and the seams between slots belong to the last segment.
  return static_cast<int>(normalSegmentViews_.size()) - 1;
}

void SegmentedControl::mouseDown(const appkit::Event& event) {
  // A null view stands for the window, whose coordinates the event uses; segmentIndex() expects
  // the control's.
  setIndex(segmentIndex(convertPointFromView(event.locationInWindow, nullptr)), true);
}

void SegmentedControl::setIndex(int index, bool sendsValue) {
  if (index != -1 && !isPosition(index, segments_.size())) return;
  const int old = index_;
  index_ = index;
  // A changed index is announced whenever the caller asks; an unchanged one also needs
  // alwaysAnnouncesValue_. At most one of the two sends below happens.
  const bool announce = old == index ? sendsValue && alwaysAnnouncesValue_ : sendsValue;
  if (announce && announcesValueImmediately_) sendAction();
  moveIndicatorView(old, announce && !announcesValueImmediately_);
}

// Reads index_ instead of taking the new index, so if a receiver already picked another segment
// during an immediate action, the indicator goes to that latest choice.
void SegmentedControl::moveIndicatorView(int oldIndex, bool announce) {
  if (index_ == -1) {
    setSelectionVisible(false);
  } else {
    indicatorView_->setFrame(normalSegmentViews_[static_cast<size_t>(index_)]->frame());
    layoutSubtreeIfNeeded();
    if (oldIndex == -1) setSelectionVisible(true);
  }
  if (announce) sendAction();
}

void SegmentedControl::setSelectionVisible(bool visible) {
  selectedContainer_->setAlphaValue(visible ? 1 : 0);
  indicatorView_->setAlphaValue(visible ? 1 : 0);
}

}  // namespace vessora
