#pragma once

#include "platform/appkit/text_field.h"
#include "ui/controls/enter_handler.h"
#include "ui/controls/rounded_text_field_cells.h"

namespace vessora {

// The secret-text twin of the rounded field, in a smaller face; Return goes
// to its owner's handler.
class RoundedSecuredTextField : public appkit::SecureTextField, public appkit::TextFieldDelegate {
 public:
  static constexpr double fontSize = 12.0;

  using SecureTextField::SecureTextField;

  EnterHandler enterHandler;

  void draw(quartz::GraphicsContext& context, appkit::Rect dirtyRect) override;
  void controlTextDidChange(appkit::TextField& field) override;
  bool doCommand(appkit::TextField& field, std::string_view command) override;

 protected:
  void setUp() override;
  void viewDidMoveToWindow() override;
  std::shared_ptr<appkit::Cell> makeCell() const override { return appkit::make<RoundedSecuredTextFieldCell>(); }
};

}  // namespace vessora
