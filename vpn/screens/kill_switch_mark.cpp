/*
 * Picks, styles and shows the warning beside a kill-switch control, keeping no state between
 * calls: line() compares choice and filter, and show() puts its result in a label from
 * makeLabel().
 */
#include "vpn/screens/kill_switch_mark.h"

#include "platform/appkit/text_field.h"
#include "platform/quartz/font.h"
#include "platform/system/bundle.h"

namespace vessora::kill_switch_mark {

namespace {

// The brand's orange: a warning, not an error.
constexpr quartz::Color kColor = quartz::Color::rgb255(254, 147, 67);

}  // namespace

std::optional<std::string> line(bool storedOn, const Emitter<KillSwitchFilter>* filter) {
  if (!filter) return std::nullopt;
  const auto held = filter->value();
  const char* key = nullptr;
  // An empty `held` also differs from `closed`, so on is marked before the filter has said
  // anything, while off needs a value to be marked.
  if (storedOn && held != KillSwitchFilter::closed) key = "connection.killswitch.notEnforced";
  if (!storedOn && held && held != KillSwitchFilter::open) key = "connection.killswitch.stillBlocking";
  if (!key) return std::nullopt;
  return system::Bundle::main()->localizedString(key);
}

std::shared_ptr<appkit::TextField> makeLabel() {
  auto field = appkit::TextField::labelWithString("");
  field->setTranslatesAutoresizingMaskIntoConstraints(false);
  field->setFont(quartz::Font::namedOrSystem("Spartan-Medium", 11));
  field->setTextColor(kColor);
  field->setHidden(true);
  return field;
}

void show(appkit::TextField& label, const std::optional<std::string>& text) {
  // Hiding leaves the old string in the label, so read its visibility before its text.
  if (text) label.setStringValue(*text);
  label.setHidden(!text);
}

}  // namespace vessora::kill_switch_mark
