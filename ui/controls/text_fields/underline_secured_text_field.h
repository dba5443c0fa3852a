#pragma once

#include "ui/controls/text_fields/enter_handler.h"
#include "ui/controls/text_fields/password_text_field.h"
#include "ui/controls/text_fields/underline_field.h"

namespace vessora {

// The password field of the sign-in form; Return goes to its owner's
// handler, which submits the form.
class UnderlineSecuredTextField : public UnderlineField<PasswordTextField> {
 public:
  using UnderlineField::UnderlineField;

  EnterHandler enterHandler;

  bool doCommand(appkit::TextField&, std::string_view command) override {
    return answerEditorCommand(enterHandler, command);
  }
};

}  // namespace vessora
