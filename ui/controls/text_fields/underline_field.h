#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/appkit/layout_constraint.h"
#include "platform/appkit/text_field.h"
#include "platform/quartz/color.h"
#include "platform/quartz/font.h"
#include "platform/quartz/layer.h"
#include "ui/controls/text_fields/text_field_chrome.h"

namespace vessora {

// What the two input fields of the sign-in and account screens share:
// white text on the dark screen, no box, and a thin line under the field
// that turns green while the user types. The field is its own delegate to
// follow the typing.
template <typename Base>
class UnderlineField : public Base, public appkit::TextFieldDelegate {
 public:
  static constexpr quartz::Color lineColor = quartz::Color::rgb255(45, 51, 82);
  static constexpr quartz::Color editingLineColor = quartz::Color::rgb255(40, 215, 153);
  static constexpr quartz::Color placeholderTextColor = quartz::Color::rgb255(173, 179, 210);
  static constexpr double lineHeight = 2.0;

  using Base::Base;

  const std::shared_ptr<appkit::View>& bottomLineView() const { return bottomLineView_; }

  void setPlaceholder(const std::optional<std::string>& text) {
    this->setPlaceholderString(text.value_or(std::string()));
    this->setPlaceholderColor(text ? std::optional<quartz::Color>(placeholderTextColor) : std::nullopt);
  }
  // None goes back to the resting colour; the next edit replaces either.
  void setUnderlineColor(std::optional<quartz::Color> color) { paintLine(color.value_or(lineColor)); }

  // Focus alone leaves the line as it is: the field editor reports the
  // beginning only with the first change.
  void controlTextDidBeginEditing(appkit::TextField&) override { paintLine(editingLineColor); }
  void controlTextDidEndEditing(appkit::TextField&) override { paintLine(lineColor); }

 protected:
  void setUp() override {
    bottomLineView_ = appkit::make<appkit::View>();
    Base::setUp();
    styleAsInputField(*this);
    this->setUsesSingleLineMode(true);
    this->setTextColor(quartz::Color::white());
    this->setDelegate(std::static_pointer_cast<appkit::TextFieldDelegate>(this->template sharedAs<UnderlineField>()));
    this->setFont(quartz::Font::namedOrSystem("Spartan-Regular", 14.0));
    bottomLineView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    this->addSubview(bottomLineView_);
    appkit::LayoutConstraint::activate({
        bottomLineView_->heightAnchor().equalToConstant(lineHeight),
        bottomLineView_->leadingAnchor().equalTo(this->leadingAnchor()),
        bottomLineView_->trailingAnchor().equalTo(this->trailingAnchor()),
        bottomLineView_->bottomAnchor().equalTo(this->bottomAnchor()),
    });
    paintLine(lineColor);
  }
  // Only the shared editor's look; a password field's own steps for
  // entering a window (hiding revealed text) do not run here.
  void viewDidMoveToWindow() override {
    appkit::TextField::viewDidMoveToWindow();
    styleSharedFieldEditor(*this, quartz::Color::white(), true);
  }

 private:
  void paintLine(quartz::Color color) {
    bottomLineView_->setWantsLayer(true);
    bottomLineView_->layer()->setBackgroundColor(color);
  }

  std::shared_ptr<appkit::View> bottomLineView_;
};

}  // namespace vessora
