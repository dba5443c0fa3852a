/*
 * Keeps a tree of shared views, their backing layers and their window links in step. Tree changes
 * go through insertSubview and removeFromSuperview, which move the layer, run the hooks and pass
 * the window down the subtree with setWindow. Geometry is written to the layer at once, while
 * drawing and layout are only flagged and the window asked for an update; displayIfNeeded and
 * LayoutEngine do that work later. Implicit layer animation is held back by ActionsDisabled and
 * actionForLayer unless an animation group is running.
 */
#include "platform/appkit/view.h"

#include <algorithm>

#include "platform/appkit/animation_context.h"
#include "platform/appkit/layout_engine.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"
#include "platform/dispatch/notification_center.h"
#include "platform/dispatch/thread_check.h"
#include "platform/quartz/graphics_context.h"
#include "platform/quartz/image.h"
#include "platform/quartz/transaction.h"

namespace vessora::appkit {

namespace {

// Layer changes made by the kit itself never animate implicitly.
class ActionsDisabled {
 public:
  // Changes made through an animator inside a group are meant to animate.
  ActionsDisabled() {
    // The transaction stays open until the destructor commits it, so the setting covers only the
    // layer changes made within the object's scope.
    quartz::Transaction::begin();
    quartz::Transaction::setDisableActions(!AnimationContext::isAnimating());
  }
  ~ActionsDisabled() { quartz::Transaction::commit(); }
};

}  // namespace

View::View(Rect frame) : frame_(frame), layer_(quartz::Layer::make()) {}

View::~View() = default;

// Work that cannot be done in the constructor: the delegate needs a shared pointer to the view,
// and syncLayerGeometry calls the virtual isFlipped, which would not reach an override there. The
// layer has no geometry from the view until this has run.
void View::setUp() {
  VESSORA_ASSERT_MAIN_QUEUE();
  Responder::setUp();
  layer_->setDelegate(sharedAs<View>());
  syncLayerGeometry();
}

void View::addSubview(std::shared_ptr<View> view) { insertSubview(std::move(view), subviews_.size()); }

void View::addSubview(std::shared_ptr<View> view, Ordering ordering, const std::shared_ptr<View>& relativeTo) {
  if (view == relativeTo) return;
  // Taken out first, so that the sibling's index below is the final one.
  if (view->superview().get() == this) view->removeFromSuperview();
  auto it = std::find(subviews_.begin(), subviews_.end(), relativeTo);
  size_t position;
  if (it == subviews_.end()) {
    position = ordering == Ordering::above ? subviews_.size() : 0;
  } else {
    // With subviews a, b, c, moving a above b first leaves b, c; b is then at 0, so a goes in at 1
    // and the result is b, a, c. The index taken before the removal would have put a after c.
    position = static_cast<size_t>(it - subviews_.begin()) + (ordering == Ordering::above ? 1 : 0);
  }
  insertSubview(std::move(view), position);
}

void View::insertSubview(std::shared_ptr<View> view, size_t position) {
  VESSORA_ASSERT_MAIN_QUEUE();
  // Null, the view itself and its ancestors are refused: a cycle would make the walks up the
  // superviews endless and keep the views in it alive through their strong references.
  if (!view || view.get() == this || isDescendantOf(*view)) return;
  auto self = sharedAs<View>();
  if (view->superview()) view->removeFromSuperview();
  // Clamped only after the removal, which shortens subviews_ by one when the view was already a
  // child of this one.
  position = std::min(position, subviews_.size());
  view->viewWillMoveToSuperview(self);
  auto newWindow = window();
  // setWindow runs this hook for the subviews of the view it is called on, not for that view, so
  // whoever moves the view has to run it here.
  if (newWindow != view->window()) view->viewWillMoveToWindow(newWindow);

  // The layer goes just above the layer of the subview below it, or below
  // the first subview's layer, so that drawing order follows the subviews.
  {
    ActionsDisabled quiet;
    if (position > 0) {
      layer_->insertSublayerAbove(view->layer_, *subviews_[position - 1]->layer_);
    } else if (!subviews_.empty()) {
      layer_->insertSublayerBelow(view->layer_, *subviews_.front()->layer_);
    } else {
      layer_->addSublayer(view->layer_);
    }
  }
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(position), view);
  view->superview_ = self;
  view->setNextResponder(self);
  // A view controller sits between its view and the superview in the chain.
  if (auto controller = view->viewController()) {
    view->setNextResponder(controller);
    controller->setNextResponder(self);
  }
  // Has to follow the assignment of superview_, since the layer's flipping depends on the
  // superview's.
  view->syncLayerGeometry();
  view->setWindow(newWindow);
  view->viewDidMoveToSuperview();
  didAddSubview(view);
  setNeedsLayout(true);
}

void View::removeFromSuperview() {
  VESSORA_ASSERT_MAIN_QUEUE();
  auto parent = superview();
  if (!parent) return;
  // Keeps the view alive to the end of the method, as the erase below may drop the last other
  // reference to it.
  auto self = sharedAs<View>();
  parent->willRemoveSubview(self);
  viewWillMoveToSuperview(nullptr);
  if (window()) viewWillMoveToWindow(nullptr);
  // Runs before any link is cut, while the view can still be reached from its superview and
  // window.
  if (auto w = window()) w->viewWillLeave(*this);
  {
    ActionsDisabled quiet;
    layer_->removeFromSuperlayer();
  }
  auto& siblings = parent->subviews_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
  superview_.reset();
  setWindow(nullptr);
  viewDidMoveToSuperview();
  parent->setNeedsLayout(true);
}

bool View::isDescendantOf(const View& view) const {
  for (auto v = superview(); v; v = v->superview()) {
    if (v.get() == &view) return true;
  }
  return false;
}

void View::setWindow(const std::shared_ptr<Window>& window) {
  const bool changed = window != this->window();
  window_ = window;
  // The subtree is finished before the view's own viewDidMoveToWindow, so that hook runs from the
  // deepest views upwards, and each subview is warned just before its own window changes.
  for (const auto& sub : subviews_) {
    if (changed) sub->viewWillMoveToWindow(window);
    sub->setWindow(window);
  }
  if (!changed) return;
  viewDidMoveToWindow();
  if (auto controller = viewController()) controller->setAppeared(window && window->isVisible());
  if (window) {
    updateTrackingAreas();
    window->invalidateCursorRectsForView(*this);
    // Drawing or layout flagged while there was no window had nobody to ask for an update, so the
    // request is made on arrival.
    window->setNeedsUpdate();
  }
}

void View::setFrame(Rect frame) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (frame == frame_) return;
  const Rect old = frame_;
  frame_ = frame;
  // frame_ already holds the new value here, so overrides of frameDidChange read the new frame
  // from the view and the old one from the argument.
  frameDidChange(old);
}

void View::frameDidChange(Rect oldFrame) {
  syncLayerGeometry();
  if (frame_.size != oldFrame.size) {
    // Set without asking the window for an update, because setNeedsLayout below does so. A change
    // of origin alone needs no new drawing.
    needsDisplay_ = true;
    if (autoresizesSubviews_) {
      // Iterates over a copy, since a resized subview runs overrides that may add or remove
      // siblings.
      for (const auto& sub : std::vector(subviews_)) {
        if (sub->translatesMask_) sub->resizeWithOldSuperviewSize(oldFrame.size);
      }
    }
  }
  setNeedsLayout(true);
  if (auto w = window()) {
    updateTrackingAreas();
    w->invalidateCursorRectsForView(*this);
  }
  if (postsFrameChanged_) dispatch::NotificationCenter::defaultCenter().post(frameDidChangeNotification, shared_from_this());
}

namespace {

// One axis of a mask: the margin before, the size and the margin after
// share `delta` in proportion to their lengths (evenly when all are zero).
void resizeAxis(double& origin, double& size, double oldSuper, double delta, bool minFlex, bool sizeFlex,
                bool maxFlex) {
  // With origin 10, size 60, an old superview length of 100 and delta 20, two flexible margins of
  // 10 and 30 share 5 and 15. The origin becomes 15, and the margin after is never stored: it
  // comes out as 120 - 15 - 60 = 45. Negative margins count as zero.
  const double parts[3] = {origin, size, oldSuper - origin - size};
  const bool flexible[3] = {minFlex, sizeFlex, maxFlex};
  double total = 0;
  int count = 0;
  for (int i = 0; i < 3; ++i) {
    if (!flexible[i]) continue;
    total += std::max(parts[i], 0.0);
    ++count;
  }
  if (count == 0) return;
  auto share = [&](int i) {
    if (!flexible[i]) return 0.0;
    return total > 0 ? delta * std::max(parts[i], 0.0) / total : delta / count;
  };
  origin += share(0);
  size = std::max(0.0, size + share(1));
}

}  // namespace

void View::resizeWithOldSuperviewSize(Size oldSize) {
  auto s = superview();
  if (!s || autoresizingMask_ == autoresizing::none) return;
  using namespace autoresizing;
  // The superview calls this after storing its own new frame, so its bounds give the new size and
  // only the old one has to be passed in.
  const Size now = s->bounds().size;
  Rect f = frame_;
  const AutoresizingMask m = autoresizingMask_;
  resizeAxis(f.origin.x, f.size.width, oldSize.width, now.width - oldSize.width, m & minXMargin, m & widthSizable,
             m & maxXMargin);
  resizeAxis(f.origin.y, f.size.height, oldSize.height, now.height - oldSize.height, m & minYMargin,
             m & heightSizable, m & maxYMargin);
  // Goes through setFrame so that a changed size carries on down to this view's own subviews.
  setFrame(f);
}

void View::setBoundsOrigin(Point origin) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (origin == boundsOrigin_) return;
  boundsOrigin_ = origin;
  syncLayerGeometry();
  setNeedsLayout(true);
  setNeedsDisplay(true);
}

void View::syncLayerGeometry() {
  ActionsDisabled quiet;
  // With the anchor in the corner, the layer's position is simply the frame's origin, with no half
  // width or height to add.
  layer_->setAnchorPoint({0, 0});
  layer_->setBounds(bounds());
  layer_->setPosition(frame_.origin);
  // A layer flips relative to its superlayer: a view's layer turns only
  // where its own sense of y differs from its superview's (the window's
  // layer has y growing upwards).
  const auto s = superview();
  // A flipped view in a flipped superview therefore passes false, and an unflipped view in a
  // flipped superview passes true.
  layer_->setGeometryFlipped(isFlipped() != (s && s->isFlipped()));
  layer_->setHidden(hidden_);
  layer_->setOpacity(alpha_);
}

void View::setHidden(bool hidden) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (hidden == hidden_) return;
  hidden_ = hidden;
  {
    ActionsDisabled quiet;
    layer_->setHidden(hidden);
  }
  if (auto s = superview()) s->setNeedsLayout(true);
  if (auto w = window()) w->invalidateCursorRectsForView(*this);
}

bool View::isHiddenOrHasHiddenAncestor() const {
  for (const View* v = this; v; v = v->superview().get()) {
    if (v->hidden_) return true;
  }
  return false;
}

void View::setAlphaValue(double alpha) {
  VESSORA_ASSERT_MAIN_QUEUE();
  alpha_ = alpha;
  // Inside an animation group the layer's change animates; elsewhere the
  // view answers "no action" for its layer.
  layer_->setOpacity(alpha);
}

void View::Animator::setAlphaValue(double alpha) {
  // The lambda refers to the parameter itself, so it is valid only until this call returns.
  AnimationContext::animate([&] { view_.setAlphaValue(alpha); });
}

void View::Animator::setFrame(Rect frame) {
  AnimationContext::animate([&] { view_.setFrame(frame); });
}

std::optional<std::shared_ptr<quartz::Animation>> View::actionForLayer(const quartz::Layer&, std::string_view) {
  // The two results differ: an empty optional means the view has no answer, while an optional
  // holding a null pointer is the answer that nothing animates.
  if (AnimationContext::isAnimating()) return std::nullopt;
  return std::shared_ptr<quartz::Animation>();
}

void View::setLayer(std::shared_ptr<quartz::Layer> layer) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (!layer || layer == layer_) return;
  ActionsDisabled quiet;
  if (auto super = layer_->superlayer()) {
    // Inserting the new layer next to the old one before removing that one is what keeps the place
    // among the sublayers.
    super->insertSublayerAbove(layer, *layer_);
    layer_->removeFromSuperlayer();
  }
  for (const auto& sub : subviews_) layer->addSublayer(sub->layer_);
  layer_ = std::move(layer);
  layer_->setDelegate(sharedAs<View>());
  syncLayerGeometry();
}

void View::draw(quartz::GraphicsContext&, Rect) {}

void View::setNeedsDisplay(bool needs) {
  VESSORA_ASSERT_MAIN_QUEUE();
  needsDisplay_ = needs;
  if (needs) {
    if (auto w = window()) w->setNeedsUpdate();
  }
}

void View::displayIfNeeded() {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (needsDisplay_) {
    // Cleared before drawing, so that a setNeedsDisplay(true) made while drawing survives for the
    // next pass.
    needsDisplay_ = false;
    renderContents();
  }
  for (const auto& sub : std::vector(subviews_)) sub->displayIfNeeded();
}

void View::renderContents() {
  if (wantsUpdateLayer()) {
    updateLayer();
    return;
  }
  const Rect b = bounds();
  // Nothing is lost by returning with the flag cleared: growing from an empty size sets
  // needsDisplay_ again in frameDidChange.
  if (b.isEmpty()) return;
  auto image = quartz::Image::drawn(b.size, [&](quartz::GraphicsContext& context) {
    // Moves the visible part to the image's origin: with a bounds origin of (0, 40), something
    // drawn at y 40 lands at 0.
    context.translate(-b.origin.x, -b.origin.y);
    draw(context, b);
  });
  ActionsDisabled quiet;
  // A draw that records nothing clears the contents, so an earlier image does not stay on the
  // layer.
  layer_->setContents(image->operations().empty() ? nullptr : image);
}

void View::setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
  VESSORA_ASSERT_MAIN_QUEUE();
  translatesMask_ = translates;
  setNeedsLayout(true);
}

void View::invalidateIntrinsicContentSize() {
  VESSORA_ASSERT_MAIN_QUEUE();
  setNeedsLayout(true);
  if (auto s = superview()) s->setNeedsLayout(true);
}

void View::setContentHuggingPriority(LayoutPriority p, Orientation o) {
  hugging_[index(o)] = p;
  setNeedsLayout(true);
}

void View::setContentCompressionResistancePriority(LayoutPriority p, Orientation o) {
  compression_[index(o)] = p;
  setNeedsLayout(true);
}

void View::setNeedsLayout(bool needs) {
  VESSORA_ASSERT_MAIN_QUEUE();
  needsLayout_ = needs;
  if (needs) {
    if (auto w = window()) w->setNeedsUpdate();
  }
}

std::shared_ptr<View> View::layoutRoot() {
  auto root = sharedAs<View>();
  while (auto s = root->superview()) root = s;
  return root;
}

void View::layoutSubtreeIfNeeded() {
  VESSORA_ASSERT_MAIN_QUEUE();
  // Starts at the root of the tree, not at this view, so views outside its own subtree may be laid
  // out too.
  LayoutEngine::layoutTree(*layoutRoot());
}

Size View::fittingSize() {
  VESSORA_ASSERT_MAIN_QUEUE();
  return LayoutEngine::fittingSize(*this);
}

void View::addTrackingArea(std::shared_ptr<TrackingArea> area) {
  VESSORA_ASSERT_MAIN_QUEUE();
  if (area) trackingAreas_.push_back(std::move(area));
}

void View::removeTrackingArea(const std::shared_ptr<TrackingArea>& area) {
  VESSORA_ASSERT_MAIN_QUEUE();
  trackingAreas_.erase(std::remove(trackingAreas_.begin(), trackingAreas_.end(), area), trackingAreas_.end());
}

// Rectangles pile up, duplicates included, until discardCursorRects empties the list.
void View::addCursorRect(Rect rect, Cursor cursor) { cursorRects_.push_back({rect, cursor}); }

}  // namespace vessora::appkit
