#pragma once

#include "platform/appkit/cell.h"

namespace vessora {

// The two cells of a password field with an eye button: both keep their
// text and editor clear of the button at the right-hand end.
template <typename Base>
class EyeClearingCell : public Base {
 public:
  // The frame less 1.25 times its height at the right.
  static appkit::Rect textFrame(appkit::Rect frame) {
    return {frame.origin, {frame.size.width - 1.25 * frame.size.height, frame.size.height}};
  }
  appkit::Rect editingRectForBounds(appkit::Rect bounds) const override {
    return Base::editingRectForBounds(textFrame(bounds));
  }
  void drawInteriorWithFrame(appkit::Rect frame, appkit::View& view, quartz::GraphicsContext& context) override {
    Base::drawInteriorWithFrame(textFrame(frame), view, context);
  }
};

class PasswordTextFieldCell : public EyeClearingCell<appkit::SecureTextFieldCell> {};
class PlainTextFieldCell : public EyeClearingCell<appkit::Cell> {};

}  // namespace vessora
