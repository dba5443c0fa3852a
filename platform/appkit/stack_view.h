#pragma once

#include <memory>
#include <vector>

#include "platform/appkit/view.h"

namespace vessora::appkit {

enum class StackDistribution { fill, fillEqually, equalSpacing };
enum class StackAlignment { leading, trailing, top, bottom, centerX, centerY };

// Lines its arranged subviews up along one axis with constraints of its
// own, rebuilt whenever the arrangement, a setting or an arranged view's
// visibility changes. Hidden arranged views leave the line (they stay
// arranged subviews). Across the axis the views are aligned and kept
// inside; the stack hugs its content weakly. Equal spacing fills the gaps
// with hidden spacer subviews of equal length.
class StackView : public View {
 public:
  explicit StackView(Rect frame = {}) : View(frame) {}
  static std::shared_ptr<StackView> withViews(const std::vector<ViewPtr>& views);

  const std::vector<ViewPtr>& arrangedSubviews() const { return arranged_; }
  void addArrangedSubview(const ViewPtr& view);
  void insertArrangedSubview(const ViewPtr& view, size_t index);
  // Stops arranging the view; it stays a subview.
  void removeArrangedSubview(const ViewPtr& view);

  Orientation orientation() const { return orientation_; }
  void setOrientation(Orientation orientation);
  double spacing() const { return spacing_; }
  void setSpacing(double spacing);
  StackDistribution distribution() const { return distribution_; }
  void setDistribution(StackDistribution distribution);
  // Defaults: centerY for a horizontal stack, centerX for a vertical one.
  StackAlignment alignment() const { return alignment_; }
  void setAlignment(StackAlignment alignment);
  EdgeInsets edgeInsets() const { return insets_; }
  void setEdgeInsets(EdgeInsets insets);

  void layout() override;

 protected:
  void willRemoveSubview(const ViewPtr& view) override;

 private:
  void rebuild();
  std::vector<View*> visibleViews() const;

  std::vector<ViewPtr> arranged_;
  Orientation orientation_ = Orientation::horizontal;
  double spacing_ = 8;
  StackDistribution distribution_ = StackDistribution::fill;
  StackAlignment alignment_ = StackAlignment::centerY;
  EdgeInsets insets_;
  std::vector<ConstraintPtr> own_;
  std::vector<View*> builtFor_;
  std::vector<ViewPtr> spacers_;
  bool rebuilding_ = false;
};

}  // namespace vessora::appkit
