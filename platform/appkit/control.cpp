/*
 * Turns mouse input into actions and keeps a text layer in step with the cell. Setters write to
 * the cell or the control and ask for a redraw; the ones going through contentChanged also drop
 * the cached intrinsic size. draw lets the cell paint, then syncTextLayer copies text, font and
 * frame into a sublayer. A press starts tracking, drags move the highlight, and a release inside
 * runs clickCompleted and then sendAction, as performClick does. The cell comes from setUp, which
 * has to run before the methods that use it.
 */
#include "platform/appkit/control.h"

#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/quartz/font.h"
#include "platform/quartz/text_layer.h"
#include "platform/quartz/transaction.h"

namespace vessora::appkit {

namespace {
quartz::TextAlignment layerAlignment(TextAlignment a) {
  switch (a) {
    case TextAlignment::left: return quartz::TextAlignment::left;
    case TextAlignment::right: return quartz::TextAlignment::right;
    case TextAlignment::center: return quartz::TextAlignment::center;
    case TextAlignment::justified: return quartz::TextAlignment::justified;
    case TextAlignment::natural: break;
  }
  // natural breaks out of the switch and lands here, as would a value outside the enum.
  return quartz::TextAlignment::natural;
}
}  // namespace

Control::Control(Rect frame) : View(frame) {}

void Control::setUp() {
  View::setUp();
  // Done here and not in the constructor, where a virtual call would not reach a subclass's
  // makeCell.
  cell_ = makeCell();
}

void Control::setCell(std::shared_ptr<Cell> cell) {
  // A null cell is ignored because the other methods dereference cell_ unchecked.
  if (!cell) return;
  cell_ = std::move(cell);
  contentChanged();
}

void Control::contentChanged() {
  invalidateIntrinsicContentSize();
  setNeedsDisplay(true);
}

void Control::setEnabled(bool enabled) {
  cell_->setEnabled(enabled);
  setNeedsDisplay(true);
}

bool Control::sendAction() {
  if (onAction_) {
    // The callback may replace itself or drop the last owner of the control.
    const auto self = sharedAs<Control>();
    // A copy runs, since assigning onAction_ from inside the callback would destroy the function
    // object being executed.
    const ControlAction action = onAction_;
    action(*self);
    return true;
  }
  return Application::shared().sendAction(action_, nullptr, shared_from_this());
}

void Control::performClick(const std::shared_ptr<Object>&) {
  if (!isEnabled()) return;
  clickCompleted();
  sendAction();
}

void Control::setStringValue(std::string value) {
  cell_->setStringValue(std::move(value));
  contentChanged();
}

void Control::setDoubleValue(double value) {
  doubleValue_ = value;
  setNeedsDisplay(true);
}

void Control::setFont(quartz::Font font) {
  cell_->setFont(std::move(font));
  contentChanged();
}

void Control::setAlignment(TextAlignment alignment) {
  cell_->setAlignment(alignment);
  setNeedsDisplay(true);
}

void Control::setHighlighted(bool highlighted) {
  // Drag events call this again and again; only a change of state costs a redraw.
  if (highlighted == cell_->isHighlighted()) return;
  cell_->setHighlighted(highlighted);
  setNeedsDisplay(true);
}

Size Control::intrinsicContentSize() const { return cell_->cellSize(); }

std::string Control::shownText() const { return truncatedToTitle(cell_->displayedText()); }

std::string Control::truncatedToTitle(std::string text) const {
  if (cell_->lineBreakMode() != LineBreakMode::truncatingTail || shownWrapped()) return text;
  const double width = cell_->titleRectForBounds(bounds()).width();
  // Before its first layout the control has no width to cut at.
  if (width <= 0) return text;
  return quartz::truncatedText(text, cell_->font(), width);
}

void Control::draw(quartz::GraphicsContext& context, Rect) {
  cell_->drawWithFrame(bounds(), *this, context);
  syncTextLayer();
}

void Control::syncTextLayer() {
  const std::string text = shownText();
  // Without text no layer is made, but an existing one still has to be updated so that its old
  // string goes away.
  if (text.empty() && !textLayer_) return;
  quartz::Transaction::begin();
  quartz::Transaction::setDisableActions(true);
  if (!textLayer_) {
    textLayer_ = quartz::TextLayer::make();
    textLayer_->setName("text");
    layer()->addSublayer(textLayer_);
  }
  textLayer_->setString(text);
  textLayer_->setFont(cell_->font());
  textLayer_->setFontSize(cell_->font().pointSize);
  textLayer_->setForegroundColor(shownTextColor());
  textLayer_->setUnderlined(shownUnderlined());
  textLayer_->setWrapped(shownWrapped());
  textLayer_->setMasksToBounds(clipsShownText());
  textLayer_->setAlignmentMode(layerAlignment(cell_->alignment()));
  textLayer_->setAnchorPoint({0, 0});
  textLayer_->setFrame(textLayerFrame(cell_->titleRectForBounds(bounds())));
  quartz::Transaction::commit();
}

// A title from y 10 to 40 with a line height of 16 gives a frame from 17 to 33.
Rect Control::textLayerFrame(Rect title) const {
  const double lineHeight = cell_->lineHeight();
  return {title.minX(), title.midY() - lineHeight / 2, title.width(), lineHeight};
}

bool Control::inside(const Event& event) const {
  const Point p = convertPointFromView(event.locationInWindow, nullptr);
  return pointInRect(p, bounds());
}

void Control::mouseDown(const Event& event) {
  if (!isEnabled()) {
    // tracking_ stays false here, so the drag and release that follow do nothing.
    View::mouseDown(event);
    return;
  }
  tracking_ = true;
  setHighlighted(true);
}

void Control::mouseDragged(const Event& event) {
  if (tracking_) setHighlighted(inside(event));
}

void Control::mouseUp(const Event& event) {
  if (!tracking_) return;
  tracking_ = false;
  setHighlighted(false);
  // Enabled is asked again because the control may have been disabled during the press.
  if (!inside(event) || !isEnabled()) return;
  clickCompleted();
  // Keep this last: the callback may have dropped the final owner, so members may be gone once it
  // returns.
  sendAction();
}

}  // namespace vessora::appkit
