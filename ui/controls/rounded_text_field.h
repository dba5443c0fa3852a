#pragma once

#include "platform/appkit/text_field.h"
#include "ui/controls/rounded_text_field_cells.h"

namespace vessora {

// A single-line field drawn as a filled rounded box with light, centred
// text. It sends the editing commands for their Command keys itself, read
// by the character the key types, since a menu-bar application has no Edit
// menu to do it.
class RoundedTextField : public appkit::TextField, public appkit::TextFieldDelegate {
 public:
  static constexpr double fontSize = 14.0;

  using TextField::TextField;

  void draw(quartz::GraphicsContext& context, appkit::Rect dirtyRect) override;
  bool performKeyEquivalent(const appkit::Event& event) override;
  void controlTextDidChange(appkit::TextField& field) override;

 protected:
  void setUp() override;
  void viewDidMoveToWindow() override;
  std::shared_ptr<appkit::Cell> makeCell() const override { return appkit::make<RoundedTextFieldCell>(); }
};

}  // namespace vessora
