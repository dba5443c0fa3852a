#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/responder.h"
#include "platform/appkit/tracking_area.h"
#include "platform/appkit/types.h"
#include "platform/quartz/layer.h"

namespace vessora::quartz {
class GraphicsContext;
}

namespace vessora::appkit {

class Menu;
class ViewController;
class Window;

// A rectangle of the user interface. Views are shared objects made with
// `make<T>(...)`: subviews are held strongly, the superview and the window
// weakly. Every view is backed by a layer that mirrors its frame, visibility
// and alpha and holds what `draw` recorded (or what `updateLayer` set);
// subviews' layers are sublayers of the view's layer. Main thread only.
//
// Coordinates: a view's frame is in its superview's coordinates; the window
// content view's frame in the window's (origin bottom-left). Unless
// `isFlipped`, y grows upwards inside a view.
class View : public Responder, public quartz::LayerDelegate {
 public:
  static constexpr double noIntrinsicMetric = -1;
  // Posted with the view as object when its frame changes, while
  // `postsFrameChangedNotifications` holds.
  static constexpr const char* frameDidChangeNotification = "ViewFrameDidChangeNotification";

  explicit View(Rect frame = {});
  ~View() override;

  // A name the view is found again by (a table hands back cell views by it).
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  // The text shown when the pointer rests on the view; empty for none.
  const std::string& toolTip() const { return toolTip_; }
  void setToolTip(std::string text) { toolTip_ = std::move(text); }
  // Where Tab moves the keyboard focus from this view (held weakly).
  std::shared_ptr<View> nextKeyView() const { return nextKeyView_.lock(); }
  void setNextKeyView(std::weak_ptr<View> view) { nextKeyView_ = std::move(view); }

  // Tree.
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  std::shared_ptr<Window> window() const { return window_.lock(); }
  enum class Ordering { above, below };
  void addSubview(std::shared_ptr<View> view);
  // Above or below `relativeTo`; with no such sibling, above all or below all.
  void addSubview(std::shared_ptr<View> view, Ordering ordering, const std::shared_ptr<View>& relativeTo);
  void removeFromSuperview();
  bool isDescendantOf(const View& view) const;
  // The view that owns this one as its `view` (set by the view controller).
  std::shared_ptr<ViewController> viewController() const { return viewController_.lock(); }

  // Geometry.
  Rect frame() const { return frame_; }
  virtual void setFrame(Rect frame);
  void setFrameOrigin(Point origin) { setFrame({origin, frame_.size}); }
  void setFrameSize(Size size) { setFrame({frame_.origin, size}); }
  Rect bounds() const { return {boundsOrigin_, frame_.size}; }
  void setBoundsOrigin(Point origin);
  virtual bool isFlipped() const { return false; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  bool isHiddenOrHasHiddenAncestor() const;
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha);
  // Changes made through the animator animate inside an animation group.
  class Animator {
   public:
    explicit Animator(View& view) : view_(view) {}
    void setAlphaValue(double alpha);
    void setFrame(Rect frame);

   private:
    View& view_;
  };
  Animator animator() { return Animator(*this); }
  bool postsFrameChangedNotifications() const { return postsFrameChanged_; }
  void setPostsFrameChangedNotifications(bool posts) { postsFrameChanged_ = posts; }

  // Conversion between this view and `other` (null: the window's base
  // coordinates). Defined in view_geometry.cpp.
  Point convertPointToView(Point point, const View* other) const;
  Point convertPointFromView(Point point, const View* other) const;
  Rect convertRectToView(Rect rect, const View* other) const;
  Rect convertRectFromView(Rect rect, const View* other) const;
  // The rectangle of the view in screen coordinates (window frame origin
  // added); the view's own window-less rectangle when it has no window.
  Rect rectInScreen() const;

  // Layer and drawing.
  bool wantsLayer() const { return wantsLayer_; }
  void setWantsLayer(bool wants) { wantsLayer_ = wants; }
  const std::shared_ptr<quartz::Layer>& layer() const { return layer_; }
  // Replaces the backing layer (keeping its place among the sublayers).
  void setLayer(std::shared_ptr<quartz::Layer> layer);
  // When true, the display pass calls `updateLayer` instead of `draw`.
  virtual bool wantsUpdateLayer() const { return false; }
  virtual void updateLayer() {}
  // Draws into a recording context in the view's own coordinates.
  virtual void draw(quartz::GraphicsContext& context, Rect dirtyRect);
  bool needsDisplay() const { return needsDisplay_; }
  void setNeedsDisplay(bool needs);
  // Runs the pending drawing of this view and its subviews.
  void displayIfNeeded();
  // Views answer "no implicit animation" for their own layer, except inside
  // an animation context that allows implicit animation.
  std::optional<std::shared_ptr<quartz::Animation>> actionForLayer(const quartz::Layer& layer,
                                                                   std::string_view key) override;

  // Auto Layout.
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool translates);
  AutoresizingMask autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(AutoresizingMask mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool resizes) { autoresizesSubviews_ = resizes; }
  // Applies the mask after the superview's size changed from `oldSize`.
  virtual void resizeWithOldSuperviewSize(Size oldSize);
  virtual Size intrinsicContentSize() const { return {noIntrinsicMetric, noIntrinsicMetric}; }
  void invalidateIntrinsicContentSize();
  LayoutPriority contentHuggingPriority(Orientation o) const { return hugging_[index(o)]; }
  void setContentHuggingPriority(LayoutPriority p, Orientation o);
  LayoutPriority contentCompressionResistancePriority(Orientation o) const { return compression_[index(o)]; }
  void setContentCompressionResistancePriority(LayoutPriority p, Orientation o);
  // The active constraints owned by this view (those whose first item it is).
  const std::vector<ConstraintPtr>& constraints() const { return constraints_; }
  void addConstraints(const std::vector<ConstraintPtr>& constraints) { LayoutConstraint::activate(constraints); }
  void removeConstraints(const std::vector<ConstraintPtr>& constraints) { LayoutConstraint::deactivate(constraints); }
  bool needsLayout() const { return needsLayout_; }
  // Marks the view; the window runs the pass on the main queue.
  void setNeedsLayout(bool needs);
  // Called during a layout pass after the frames are set; overrides call
  // the inherited one first.
  virtual void layout() {}
  // Solves the constraints of the whole tree this view is in and runs the
  // pending `layout` calls.
  void layoutSubtreeIfNeeded();
  // The smallest size the view's constraints allow.
  Size fittingSize();

  LayoutXAxisAnchor leftAnchor() { return {weak(), LayoutAttribute::left}; }
  LayoutXAxisAnchor rightAnchor() { return {weak(), LayoutAttribute::right}; }
  LayoutXAxisAnchor leadingAnchor() { return {weak(), LayoutAttribute::leading}; }
  LayoutXAxisAnchor trailingAnchor() { return {weak(), LayoutAttribute::trailing}; }
  LayoutXAxisAnchor centerXAnchor() { return {weak(), LayoutAttribute::centerX}; }
  LayoutYAxisAnchor topAnchor() { return {weak(), LayoutAttribute::top}; }
  LayoutYAxisAnchor bottomAnchor() { return {weak(), LayoutAttribute::bottom}; }
  LayoutYAxisAnchor centerYAnchor() { return {weak(), LayoutAttribute::centerY}; }
  LayoutDimension widthAnchor() { return {weak(), LayoutAttribute::width}; }
  LayoutDimension heightAnchor() { return {weak(), LayoutAttribute::height}; }

  // Events.
  // The deepest visible view under `point` (in the superview's coordinates),
  // or null. Hidden views and their subviews are never hit.
  virtual std::shared_ptr<View> hitTest(Point point);
  virtual bool acceptsFirstMouse(const Event*) const { return false; }
  void addTrackingArea(std::shared_ptr<TrackingArea> area);
  void removeTrackingArea(const std::shared_ptr<TrackingArea>& area);
  const std::vector<std::shared_ptr<TrackingArea>>& trackingAreas() const { return trackingAreas_; }
  // Called when the view's geometry changed, so that it can replace its
  // tracking areas; also when it moves into a window.
  virtual void updateTrackingAreas() {}
  // Cursor rectangles are rebuilt lazily by the window after an
  // invalidation; overrides add theirs with `addCursorRect`.
  virtual void resetCursorRects() {}
  void addCursorRect(Rect rect, Cursor cursor);
  void discardCursorRects() { cursorRects_.clear(); }
  struct CursorRect {
    Rect rect;
    Cursor cursor;
  };
  const std::vector<CursorRect>& cursorRects() const { return cursorRects_; }
  std::shared_ptr<Menu> menu() const { return menu_; }
  void setMenu(std::shared_ptr<Menu> menu) { menu_ = std::move(menu); }
  FocusRingType focusRingType() const { return focusRing_; }
  void setFocusRingType(FocusRingType type) { focusRing_ = type; }

 protected:
  void setUp() override;

  // Hooks around tree changes.
  virtual void viewWillMoveToSuperview(const std::shared_ptr<View>&) {}
  virtual void viewDidMoveToSuperview() {}
  virtual void viewWillMoveToWindow(const std::shared_ptr<Window>&) {}
  virtual void viewDidMoveToWindow() {}
  virtual void didAddSubview(const std::shared_ptr<View>&) {}
  virtual void willRemoveSubview(const std::shared_ptr<View>&) {}
  // Called after the frame changed (size or origin).
  virtual void frameDidChange(Rect oldFrame);
  // Copies frame, bounds, flipping, visibility and alpha to the layer.
  void syncLayerGeometry();

 private:
  friend class ViewController;
  friend class Window;
  friend class LayoutConstraint;
  friend class LayoutEngine;

  static int index(Orientation o) { return o == Orientation::horizontal ? 0 : 1; }
  std::weak_ptr<View> weak() { return sharedAs<View>(); }
  void insertSubview(std::shared_ptr<View> view, size_t position);
  void setWindow(const std::shared_ptr<Window>& window);
  void renderContents();
  std::shared_ptr<View> layoutRoot();

  std::string identifier_;
  std::string toolTip_;
  std::weak_ptr<View> nextKeyView_;
  std::weak_ptr<View> superview_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<Window> window_;
  std::weak_ptr<ViewController> viewController_;

  Rect frame_;
  Point boundsOrigin_;
  bool hidden_ = false;
  double alpha_ = 1;
  bool postsFrameChanged_ = true;

  bool wantsLayer_ = false;
  std::shared_ptr<quartz::Layer> layer_;
  bool needsDisplay_ = true;

  bool translatesMask_ = true;
  AutoresizingMask autoresizingMask_ = autoresizing::none;
  bool autoresizesSubviews_ = true;
  LayoutPriority hugging_[2] = {priority::defaultLow, priority::defaultLow};
  LayoutPriority compression_[2] = {priority::defaultHigh, priority::defaultHigh};
  std::vector<ConstraintPtr> constraints_;
  bool needsLayout_ = true;

  std::vector<std::shared_ptr<TrackingArea>> trackingAreas_;
  std::vector<CursorRect> cursorRects_;
  std::shared_ptr<Menu> menu_;
  FocusRingType focusRing_ = FocusRingType::defaultType;
};

using ViewPtr = std::shared_ptr<View>;

}  // namespace vessora::appkit
