#pragma once

#include "platform/appkit/text_field.h"
#include "platform/quartz/color.h"
#include "platform/quartz/graphics_context.h"
#include "platform/quartz/layer.h"
#include "ui/controls/text_fields/text_field_chrome.h"

namespace vessora {

// What the two rounded fields share: light text over a filled rounded box,
// the field's own face at its own size, and an owner's error border that
// typing takes away. The field is its own delegate to see the typing.
template <typename Base>
class RoundedField : public Base, public appkit::TextFieldDelegate {
 public:
  static constexpr quartz::Color lightTextColor = quartz::Color::rgb255(173, 179, 210);
  static constexpr quartz::Color boxColor = quartz::Color::rgb255(45, 51, 82);
  static constexpr double boxCornerRadius = 13.0;

  using Base::Base;

  // The box runs from the top edge to one point above the bottom edge
  // (y grows upwards), under the text.
  void draw(quartz::GraphicsContext& context, appkit::Rect dirtyRect) override {
    const appkit::Rect bounds = this->bounds();
    quartz::Path box;
    box.addRoundedRect({0, 1.0, bounds.width(), bounds.height() - 1.0}, boxCornerRadius, boxCornerRadius);
    context.setFillColor(boxColor);
    context.fill(box);
    Base::draw(context, dirtyRect);
  }
  void controlTextDidChange(appkit::TextField&) override { this->layer()->setBorderWidth(0); }

 protected:
  virtual double fontSize() const = 0;
  // Whether the window's shared editor centres what is typed.
  virtual bool centresTypedText() const = 0;

  void setUp() override {
    Base::setUp();
    styleAsInputField(*this);
    this->setTextColor(lightTextColor);
    this->setDelegate(std::static_pointer_cast<appkit::TextFieldDelegate>(this->template sharedAs<RoundedField>()));
    this->setFont(this->font().withSize(fontSize()));
  }
  void viewDidMoveToWindow() override {
    Base::viewDidMoveToWindow();
    styleSharedFieldEditor(*this, lightTextColor, centresTypedText());
  }
};

}  // namespace vessora
