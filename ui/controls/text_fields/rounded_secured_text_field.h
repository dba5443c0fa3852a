#pragma once

#include "ui/controls/text_fields/enter_handler.h"
#include "ui/controls/text_fields/rounded_field.h"
#include "ui/controls/text_fields/rounded_text_field_cells.h"

namespace vessora {

// The secret-text twin of the rounded field, in a smaller face; Return goes
// to its owner's handler.
class RoundedSecuredTextField : public RoundedField<appkit::SecureTextField> {
 public:
  using RoundedField::RoundedField;

  EnterHandler enterHandler;

  bool doCommand(appkit::TextField&, std::string_view command) override {
    return answerEditorCommand(enterHandler, command);
  }

 protected:
  double fontSize() const override { return 12.0; }
  bool centresTypedText() const override { return false; }
  std::shared_ptr<appkit::Cell> makeCell() const override { return appkit::make<RoundedSecuredTextFieldCell>(); }
};

}  // namespace vessora
