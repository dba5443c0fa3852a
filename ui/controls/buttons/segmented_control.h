#pragma once

#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "platform/appkit/control.h"
#include "platform/quartz/color.h"
#include "ui/controls/buttons/segmented_control_segment.h"

namespace vessora {

// A row of equal slots, one per segment, with an indicator over the chosen
// one. Each segment shows two views stacked: the selected set sits above the
// normal set and is masked to the indicator's rectangle, so the selection
// look shows only where the indicator is. A click picks the slot under the
// pointer and sends the action; the receiver reads `index`.
class SegmentedControl : public appkit::Control {
 public:
  using Segments = std::vector<std::shared_ptr<SegmentedControlSegment>>;

  // Carries the mask of the selected container: the mask view never joins
  // the view tree, it only lends its layer and follows the indicator's frame.
  class IndicatorView : public appkit::View {
   public:
    IndicatorView() = default;
    const std::shared_ptr<appkit::View>& segmentMaskView() const { return segmentMaskView_; }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius) { cornerRadius_ = radius; }
    void setFrame(appkit::Rect frame) override;

   protected:
    void setUp() override;
    virtual void finishInit();

   private:
    std::shared_ptr<appkit::View> segmentMaskView_ = appkit::make<appkit::View>();
    double cornerRadius_ = 0;
  };

  struct IndicatorViewBackgroundColor { quartz::Color value; };
  struct IndicatorViewInset { double value; };
  struct IndicatorViewBorderWidth { double value; };
  struct IndicatorViewBorderColor { quartz::Color value; };
  struct AlwaysAnnouncesValue { bool value; };
  struct AnnouncesValueImmediately { bool value; };
  struct PanningDisabled { bool value; };
  struct AnimationDuration { double value; };
  struct AnimationSpringDamping { double value; };
  struct BackgroundColor { quartz::Color value; };
  struct CornerRadius { double value; };
  using Option = std::variant<IndicatorViewBackgroundColor, IndicatorViewInset, IndicatorViewBorderWidth,
                              IndicatorViewBorderColor, AlwaysAnnouncesValue, AnnouncesValueImmediately,
                              PanningDisabled, AnimationDuration, AnimationSpringDamping, BackgroundColor,
                              CornerRadius>;

  // Clear control and indicator: the selection shows only through the
  // segments' selected views.
  static std::vector<Option> defaultOptions();
  static Segments defaultSegments();

  // An index that is neither -1 (no selection) nor a position in `segments`
  // becomes 0.
  explicit SegmentedControl(appkit::Rect frame = {}, Segments segments = defaultSegments(), int index = 0,
                            std::vector<Option> options = {});

  int index() const { return index_; }
  const Segments& segments() const { return segments_; }
  // A new list starts over from the first segment without announcing it.
  void setSegments(Segments segments);
  const std::shared_ptr<IndicatorView>& indicatorView() const { return indicatorView_; }
  const std::shared_ptr<appkit::View>& normalSegmentViewsContainerView() const { return normalContainer_; }
  const std::shared_ptr<appkit::View>& selectedSegmentViewsContainerView() const { return selectedContainer_; }
  const std::vector<std::shared_ptr<appkit::View>>& normalSegmentViews() const { return normalSegmentViews_; }
  const std::vector<std::shared_ptr<appkit::View>>& selectedSegmentViews() const { return selectedSegmentViews_; }

  // Announce a pick of the segment that is already selected, too.
  bool alwaysAnnouncesValue() const { return alwaysAnnouncesValue_; }
  void setAlwaysAnnouncesValue(bool announces) { alwaysAnnouncesValue_ = announces; }
  // True: the action goes out before the indicator moves; false: after.
  bool announcesValueImmediately() const { return announcesValueImmediately_; }
  void setAnnouncesValueImmediately(bool immediately) { announcesValueImmediately_ = immediately; }
  // Kept for owners that set them; the indicator jumps, so no behaviour
  // reads them.
  bool panningDisabled() const { return panningDisabled_; }
  void setPanningDisabled(bool disabled) { panningDisabled_ = disabled; }
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double duration) { animationDuration_ = duration; }
  double animationSpringDamping() const { return animationSpringDamping_; }
  void setAnimationSpringDamping(double damping) { animationSpringDamping_ = damping; }
  // Margin between the bounds and the slots; the indicator's corners shrink
  // by as much so that they stay concentric with the control's.
  double indicatorViewInset() const { return indicatorViewInset_; }
  void setIndicatorViewInset(double inset);
  // Extra width per segment in the natural size only.
  double segmentPadding() const { return segmentPadding_; }
  void setSegmentPadding(double padding);

  double cornerRadius() const;
  void setCornerRadius(double radius);
  std::optional<quartz::Color> indicatorViewBackgroundColor() const;
  void setIndicatorViewBackgroundColor(std::optional<quartz::Color> color);
  double indicatorViewBorderWidth() const;
  void setIndicatorViewBorderWidth(double width);
  std::optional<quartz::Color> indicatorViewBorderColor() const;
  void setIndicatorViewBorderColor(std::optional<quartz::Color> color);

  // Selection by code, under the same rules as a click; an index outside
  // the list (other than -1) is ignored.
  void setIndex(int index, bool sendsValue);
  void applyOptions(const std::vector<Option>& options);
  void reloadSegmentViews(bool resetIndex);
  void updateCornerRadii();
  appkit::Rect indicatorViewFrame(int index) const;
  // The slot under `point` (control coordinates); the last one in the
  // margins, -1 without segments.
  int segmentIndex(appkit::Point point) const;

  appkit::Size intrinsicContentSize() const override;
  void layout() override;
  void mouseDown(const appkit::Event& event) override;

 protected:
  void setUp() override;
  virtual void finishInit();

 private:
  void moveIndicatorView(int oldIndex, bool announce);
  void setSelectionVisible(bool visible);

  int index_;
  Segments segments_;
  std::vector<Option> initialOptions_;
  bool startsWithoutSelection_;
  std::shared_ptr<IndicatorView> indicatorView_ = appkit::make<IndicatorView>();
  bool alwaysAnnouncesValue_ = false;
  bool announcesValueImmediately_ = true;
  bool panningDisabled_ = false;
  double animationDuration_ = 0.3;
  double animationSpringDamping_ = 0.75;
  double indicatorViewInset_ = 0;
  double segmentPadding_ = 0;
  std::shared_ptr<appkit::View> normalContainer_ = appkit::make<appkit::View>();
  std::shared_ptr<appkit::View> selectedContainer_ = appkit::make<appkit::View>();
  std::vector<std::shared_ptr<appkit::View>> normalSegmentViews_;
  std::vector<std::shared_ptr<appkit::View>> selectedSegmentViews_;
};

}  // namespace vessora
