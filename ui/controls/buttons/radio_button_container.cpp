/*
 * Makes a set of radio buttons exclusive by turning the others off when one reports that it is on,
 * and shares one delegate among them.
 */
#include "ui/controls/buttons/radio_button_container.h"

namespace vessora {

void RadioButtonContainer::setDelegate(std::weak_ptr<RadioButtonDelegate> delegate) {
  delegate_ = std::move(delegate);
  for (const auto& button : buttons()) button->setDelegate(delegate_);
}

bool RadioButtonContainer::addButton(const std::shared_ptr<RadioButton>& button) {
  if (button) button->setDelegate(delegate_);
  return RadioBaseContainer::addButton(button);
}

void RadioButtonContainer::buttonStateChanged(RadioButton& button, RadioBaseButton::Change) {
  // Turning the others off reports back here with an off button, and this check ends that nested
  // call.
  if (!button.isOn()) return;
  for (const auto& other : buttons()) {
    if (other.get() != &button && other->isOn()) other->setIsOn(false);
  }
}

}  // namespace vessora
