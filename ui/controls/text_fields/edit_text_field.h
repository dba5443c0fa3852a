#pragma once

#include "platform/appkit/text_field.h"

namespace vessora {

// A text field that sends the standard editing commands for their Command
// keys itself: a menu-bar application has no Edit menu to do it.
class EditTextField : public appkit::TextField {
 public:
  using TextField::TextField;

  bool performKeyEquivalent(const appkit::Event& event) override;
};

}  // namespace vessora
