#include "vpn/screens/kill_switch_mark.h"

#include "platform/appkit/text_field.h"
#include "platform/quartz/font.h"
#include "platform/system/bundle.h"

namespace vessora::kill_switch_mark {

namespace {

// The brand's orange: a warning, not an error.
constexpr quartz::Color kColor = quartz::Color::rgb255(254, 147, 67);

}  // namespace

bool shown(bool storedOn, const Emitter<bool>* enforced) {
  return storedOn && enforced && enforced->value() != true;
}

std::shared_ptr<appkit::TextField> makeLabel() {
  auto field =
      appkit::TextField::labelWithString(system::Bundle::main()->localizedString("connection.killswitch.notEnforced"));
  field->setTranslatesAutoresizingMaskIntoConstraints(false);
  field->setFont(quartz::Font::namedOrSystem("Spartan-Medium", 11));
  field->setTextColor(kColor);
  field->setHidden(true);
  return field;
}

}  // namespace vessora::kill_switch_mark
