/*
 * Measures, lays out and draws the content that a control keeps in its cell. Sizes start from the
 * shown text or the image, and the same inset for bezeled or bordered cells is added to the cell
 * size and taken off the title rectangle, so the two agree. Drawing goes from background to border
 * to interior, and the text is not painted here. The search field variant draws no border line and
 * moves the title past its button image, using one button rectangle for both layout and drawing.
 */
#include "platform/appkit/cell.h"

#include <algorithm>
#include <cmath>

#include "platform/appkit/view.h"
#include "platform/quartz/graphics_context.h"
#include "platform/quartz/image.h"
#include "platform/quartz/path.h"

namespace vessora::appkit {

namespace {
// A bezeled or bordered text cell keeps its text this far from the edges.
constexpr double textInset = 2;
const char* const bullet = "\u2022";
}  // namespace

std::string Cell::displayedText() const {
  if (!echosBullets()) return stringValue_;
  std::string bullets;
  // In UTF-8 a continuation byte has the top bits 10. The two bytes C3 A9 of an accented e give
  // one bullet, since C3 counts and A9 is skipped. The unsigned type keeps bytes above 7F from
  // turning negative.
  for (unsigned char c : stringValue_) {
    // One bullet per character, not per byte of its encoding.
    if ((c & 0xC0) != 0x80) bullets += bullet;
  }
  return bullets;
}

Size Cell::cellSize() const {
  const std::string& text = stringValue_.empty() ? placeholder_ : stringValue_;
  Size size = textSize(echosBullets() ? displayedText() : text);
  // Empty text can measure zero high, so the font's line height keeps an empty field one line
  // tall.
  if (size.height == 0) size.height = lineHeight();
  // The image sets the size only while the value is empty, and then replaces the placeholder's
  // size too.
  if (image_ && stringValue_.empty()) size = image_->size();
  const double inset = (bezeled_ || bordered_) ? 2 * textInset : 0;
  return {std::ceil(size.width + inset), std::ceil(size.height + inset)};
}

// Keeps one answer, keyed by text and font, so setters need not clear it; measuring a different
// text replaces it.
Size Cell::textSize(std::string_view text) const {
  if (!measured_ || measured_->text != text || measured_->font != font_) {
    measured_ = MeasuredText{std::string(text), font_, quartz::measureText(text, font_)};
  }
  return measured_->size;
}

double Cell::lineHeight() const {
  if (!lineHeight_ || lineHeight_->first != font_) lineHeight_.emplace(font_, quartz::fontMetrics(font_).lineHeight);
  return lineHeight_->second;
}

Size Cell::cellSizeForBounds(Rect bounds) const {
  Size size = cellSize();
  size.width = std::min(size.width, bounds.width());
  return size;
}

Rect Cell::titleRectForBounds(Rect bounds) const {
  const double inset = (bezeled_ || bordered_) ? textInset : 0;
  return bounds.insetBy(inset, inset);
}

void Cell::drawWithFrame(Rect frame, View& view, quartz::GraphicsContext& context) {
  if (drawsBackground_ && backgroundColor_) {
    context.setFillColor(*backgroundColor_);
    context.fillRect(frame);
  }
  if (bordered_ || bezeled_) {
    context.setStrokeColor(quartz::Color::rgb255(180, 180, 180));
    context.setLineWidth(1);
    quartz::Path border;
    // A stroke is centred on its path, so half a unit of inset keeps the one-unit line wholly
    // inside the frame.
    border.addRect(frame.insetBy(0.5, 0.5));
    context.stroke(border);
  }
  drawInteriorWithFrame(frame, view, context);
}

// The text itself is shown by the control's text layer, which the renderer
// sets with real fonts; the cell draws what the recording context can hold.
void Cell::drawInteriorWithFrame(Rect frame, View&, quartz::GraphicsContext& context) {
  if (image_) context.drawImage(image_, frame, enabled_ ? 1.0 : 0.5);
}

void SearchFieldCell::drawWithFrame(Rect frame, View& view, quartz::GraphicsContext& context) {
  // A search field's bezel is its rounded field shape with no frame line:
  // what shows is the field's own layer (its background and corners).
  if (drawsBackground() && backgroundColor()) {
    context.setFillColor(*backgroundColor());
    context.fillRect(frame);
  }
  drawInteriorWithFrame(frame, view, context);
}

Rect SearchFieldCell::searchButtonRectForBounds(Rect bounds) const {
  if (!searchButtonImage_) return {};
  const Size size = searchButtonImage_->size();
  return {bounds.minX() + searchButtonInset, bounds.midY() - size.height / 2, size.width, size.height};
}

Rect SearchFieldCell::titleRectForBounds(Rect bounds) const {
  const Rect title = Cell::titleRectForBounds(bounds);
  const Rect button = searchButtonRectForBounds(bounds);
  if (button.isEmpty()) return title;
  const double start = button.maxX() + searchButtonGap;
  // With bounds 200 wide from x 0, a bezel and an image 14 wide, the button ends at 20, the text
  // starts at 24 and is 198 - 24 = 174 wide. In a field too narrow for both, the width stops at 0
  // instead of going negative.
  return {start, title.minY(), std::max(0.0, title.maxX() - start), title.height()};
}

void SearchFieldCell::drawInteriorWithFrame(Rect frame, View& view, quartz::GraphicsContext& context) {
  if (searchButtonImage_) context.drawImage(searchButtonImage_, searchButtonRectForBounds(frame), isEnabled() ? 1.0 : 0.5);
  Cell::drawInteriorWithFrame(frame, view, context);
}

void Cell::copyValuesFrom(const Cell& other) {
  stringValue_ = other.stringValue_;
  font_ = other.font_;
  alignment_ = other.alignment_;
  lineBreakMode_ = other.lineBreakMode_;
  enabled_ = other.enabled_;
  state_ = other.state_;
  editable_ = other.editable_;
  selectable_ = other.selectable_;
  bordered_ = other.bordered_;
  bezeled_ = other.bezeled_;
  scrollable_ = other.scrollable_;
  wraps_ = other.wraps_;
  singleLine_ = other.singleLine_;
  textColor_ = other.textColor_;
  drawsBackground_ = other.drawsBackground_;
  backgroundColor_ = other.backgroundColor_;
  placeholder_ = other.placeholder_;
  placeholderColor_ = other.placeholderColor_;
  image_ = other.image_;
}

}  // namespace vessora::appkit
