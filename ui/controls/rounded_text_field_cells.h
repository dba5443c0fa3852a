#pragma once

#include "platform/appkit/cell.h"
#include "platform/quartz/font.h"

namespace vessora {

// The cells of the rounded fields: one line that never wraps and always
// scrolls, its text 10 points from the left edge and centred in the title
// rectangle, nudged up by the field's own adjustment. The offset follows
// the current value, so an empty field (placeholder only) sits half a line
// lower than a filled one.
template <typename Base>
class RoundedFieldCell : public Base {
 public:
  static constexpr double textX = 10.0;

  appkit::Rect titleRectForBounds(appkit::Rect bounds) const override {
    const appkit::Rect title = Base::titleRectForBounds(bounds);
    const double textHeight =
        this->stringValue().empty() ? 0.0 : quartz::measureText(this->displayedText(), this->font()).height;
    // y grows upwards here, so "lower" and "nudged up" change sign.
    const double fromTop = (title.height() - textHeight) * 0.5 + adjustment();
    return {textX, title.origin.y - fromTop, title.width(), title.height()};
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
