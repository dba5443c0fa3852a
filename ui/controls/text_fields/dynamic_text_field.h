#pragma once

#include <string>

#include "platform/appkit/text_field.h"

namespace vessora {

// A label that makes its font one point smaller at each step until its
// text fits. It breaks its text at words first, so a text fits when its
// lines fit the box; a box of one line's height keeps it on one line.
// Once it has fitted it settles: later text keeps the font.
class DynamicTextField : public appkit::TextField {
 public:
  using TextField::TextField;

  std::string fontName = "Spartan-Regular";
  double minimumFontSize = 5.0;
  bool sizeNotOkay() const { return sizeNotOkay_; }

  void layout() override;

 protected:
  void setUp() override;

 private:
  bool sizeNotOkay_ = true;
};

}  // namespace vessora
