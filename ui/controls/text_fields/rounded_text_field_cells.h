#pragma once

#include "platform/appkit/cell.h"
#include "platform/quartz/font.h"

namespace vessora {

// The cells of the rounded fields: one line that never wraps and always
// scrolls, its text 10 points from the left edge, centred in the title
// rectangle and raised by the field's own adjustment. The offset follows
// the current value, so while only the placeholder shows the text sits half
// a line lower than a typed value does.
template <typename Base>
class RoundedFieldCell : public Base {
 public:
  static constexpr double textX = 10.0;

  // Our controls draw a line centred in this rectangle (not from its top),
  // and y grows upwards, so the rectangle is placed where that puts the text.
  appkit::Rect titleRectForBounds(appkit::Rect bounds) const override {
    const appkit::Rect title = Base::titleRectForBounds(bounds);
    const double textHeight =
        this->stringValue().empty() ? 0.0 : quartz::measureText(this->displayedText(), this->font()).height;
    const double lineHeight = quartz::fontMetrics(this->font()).lineHeight;
    return {textX, title.origin.y - adjustment() - (lineHeight - textHeight) * 0.5, title.width(), title.height()};
  }
  void drawInteriorWithFrame(appkit::Rect frame, appkit::View& view, quartz::GraphicsContext& context) override {
    Base::drawInteriorWithFrame(titleRectForBounds(frame), view, context);
  }
  bool wraps() const override { return false; }
  void setWraps(bool) override {}
  bool isScrollable() const override { return true; }
  void setScrollable(bool) override {}

 protected:
  // Negative values raise the text.
  virtual double adjustment() const = 0;
};

class RoundedTextFieldCell : public RoundedFieldCell<appkit::Cell> {
 protected:
  double adjustment() const override { return -3.5; }
};

class RoundedSecuredTextFieldCell : public RoundedFieldCell<appkit::SecureTextFieldCell> {
 protected:
  double adjustment() const override { return -3.0; }
};

}  // namespace vessora
