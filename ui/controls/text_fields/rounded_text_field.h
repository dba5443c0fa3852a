#pragma once

#include "ui/controls/text_fields/rounded_field.h"
#include "ui/controls/text_fields/rounded_text_field_cells.h"

namespace vessora {

// A single-line field drawn as a filled rounded box with light, centred
// text. It sends the editing commands for their Command keys itself, read
// by the character the key types, since a menu-bar application has no Edit
// menu to do it.
class RoundedTextField : public RoundedField<appkit::TextField> {
 public:
  using RoundedField::RoundedField;

  bool performKeyEquivalent(const appkit::Event& event) override;

 protected:
  double fontSize() const override { return 14.0; }
  bool centresTypedText() const override { return true; }
  void setUp() override;
  std::shared_ptr<appkit::Cell> makeCell() const override { return appkit::make<RoundedTextFieldCell>(); }
};

}  // namespace vessora
