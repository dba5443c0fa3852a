#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/appkit/menu.h"
#include "platform/appkit/object.h"
#include "platform/appkit/types.h"
#include "platform/quartz/color.h"
#include "platform/quartz/font.h"

namespace vessora::quartz {
class GraphicsContext;
class Image;
}  // namespace vessora::quartz

namespace vessora::appkit {

class View;

enum class TextAlignment { left, right, center, justified, natural };
// Text that does not wrap and is cut by truncating its tail ends in an
// ellipsis; the head and middle modes cut it as clipping does.
enum class LineBreakMode { wordWrapping, charWrapping, clipping, truncatingHead, truncatingTail, truncatingMiddle };

// The content and look of a control: its value, font, alignment and the
// flags a text or button cell has. A control keeps one cell and reads and
// writes its values through it; replacing the cell of a control swaps its
// whole look, as the password field does when it reveals its text.
class Cell : public Object {
 public:
  Cell() = default;
  explicit Cell(std::string text) : stringValue_(std::move(text)) {}

  const std::string& stringValue() const { return stringValue_; }
  virtual void setStringValue(std::string value) { stringValue_ = std::move(value); }
  const quartz::Font& font() const { return font_; }
  void setFont(quartz::Font font) { font_ = std::move(font); }
  TextAlignment alignment() const { return alignment_; }
  void setAlignment(TextAlignment a) { alignment_ = a; }
  LineBreakMode lineBreakMode() const { return lineBreakMode_; }
  void setLineBreakMode(LineBreakMode mode) { lineBreakMode_ = mode; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
  ControlState state() const { return state_; }
  void setState(ControlState state) { state_ = state; }
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  bool isSelectable() const { return selectable_ || editable_; }
  void setSelectable(bool selectable) { selectable_ = selectable; }
  bool isBordered() const { return bordered_; }
  void setBordered(bool bordered) { bordered_ = bordered; }
  bool isBezeled() const { return bezeled_; }
  void setBezeled(bool bezeled) { bezeled_ = bezeled; }
  virtual bool isScrollable() const { return scrollable_; }
  virtual void setScrollable(bool scrollable) { scrollable_ = scrollable; }
  virtual bool wraps() const { return wraps_; }
  virtual void setWraps(bool wraps) { wraps_ = wraps; }
  bool usesSingleLineMode() const { return singleLine_; }
  void setUsesSingleLineMode(bool single) { singleLine_ = single; }
  // Text cells.
  std::optional<quartz::Color> textColor() const { return textColor_; }
  void setTextColor(std::optional<quartz::Color> color) { textColor_ = color; }
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws) { drawsBackground_ = draws; }
  std::optional<quartz::Color> backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(std::optional<quartz::Color> color) { backgroundColor_ = color; }
  const std::string& placeholderString() const { return placeholder_; }
  void setPlaceholderString(std::string placeholder) { placeholder_ = std::move(placeholder); }
  std::optional<quartz::Color> placeholderColor() const { return placeholderColor_; }
  void setPlaceholderColor(std::optional<quartz::Color> color) { placeholderColor_ = color; }
  // Secure cells show bullets in place of their text.
  virtual bool echosBullets() const { return false; }
  // Image cells and buttons.
  std::shared_ptr<const quartz::Image> image() const { return image_; }
  void setImage(std::shared_ptr<const quartz::Image> image) { image_ = std::move(image); }

  // Geometry, in the control view's coordinates.
  virtual Rect titleRectForBounds(Rect bounds) const;
  virtual Size cellSize() const;
  Size cellSizeForBounds(Rect bounds) const;
  // The text as shown (bullets for a secure cell).
  std::string displayedText() const;
  // The size of `text` in the cell's font, and the font's line height.
  // Layout and drawing ask for them on every pass and shaping text is
  // costly, so the last answers are kept until the text or font changes.
  Size textSize(std::string_view text) const;
  double lineHeight() const;

  // Drawing. `drawWithFrame` draws the background and border, then the
  // interior (the text or the image).
  virtual void drawWithFrame(Rect frame, View& view, quartz::GraphicsContext& context);
  virtual void drawInteriorWithFrame(Rect frame, View& view, quartz::GraphicsContext& context);
  // Where the field editor edits the text; the title rectangle unless a
  // subclass moves it.
  virtual Rect editingRectForBounds(Rect bounds) const { return titleRectForBounds(bounds); }

  // Copies every value of `other` (used when a control swaps its cell).
  void copyValuesFrom(const Cell& other);

 private:
  std::string stringValue_;
  quartz::Font font_ = quartz::Font::system(13);
  TextAlignment alignment_ = TextAlignment::natural;
  LineBreakMode lineBreakMode_ = LineBreakMode::clipping;
  bool enabled_ = true;
  bool highlighted_ = false;
  ControlState state_ = ControlState::off;
  bool editable_ = false;
  bool selectable_ = false;
  bool bordered_ = false;
  bool bezeled_ = false;
  bool scrollable_ = false;
  bool wraps_ = false;
  bool singleLine_ = false;
  std::optional<quartz::Color> textColor_ = quartz::Color::black();
  bool drawsBackground_ = false;
  std::optional<quartz::Color> backgroundColor_;
  std::string placeholder_;
  std::optional<quartz::Color> placeholderColor_;
  std::shared_ptr<const quartz::Image> image_;
  struct MeasuredText {
    std::string text;
    quartz::Font font;
    Size size;
  };
  mutable std::optional<MeasuredText> measured_;
  mutable std::optional<std::pair<quartz::Font, double>> lineHeight_;
};

class SecureTextFieldCell : public Cell {
 public:
  bool echosBullets() const override { return true; }
};

// A search field's cell: the search button's image sits at the leading
// edge, centred vertically, and the text starts after it.
class SearchFieldCell : public Cell {
 public:
  static constexpr double searchButtonInset = 6;
  static constexpr double searchButtonGap = 4;

  std::shared_ptr<const quartz::Image> searchButtonImage() const { return searchButtonImage_; }
  void setSearchButtonImage(std::shared_ptr<const quartz::Image> image) { searchButtonImage_ = std::move(image); }
  // Empty while there is no image.
  Rect searchButtonRectForBounds(Rect bounds) const;
  Rect titleRectForBounds(Rect bounds) const override;
  void drawWithFrame(Rect frame, View& view, quartz::GraphicsContext& context) override;
  void drawInteriorWithFrame(Rect frame, View& view, quartz::GraphicsContext& context) override;

 private:
  std::shared_ptr<const quartz::Image> searchButtonImage_;
};

}  // namespace vessora::appkit
