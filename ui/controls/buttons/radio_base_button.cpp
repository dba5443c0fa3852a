/*
 * Runs the on/off state of a radio button: clicks and direct calls end in setIsOn, which stores
 * the state, runs the hooks on a real change and then tells the observers. Redraws share the
 * select and deselect hooks but leave didChangeSelection out.
 */
#include "ui/controls/buttons/radio_base_button.h"

#include <algorithm>

namespace vessora {

void RadioBaseButton::setUp() {
  Button::setUp();
  setup();
}

void RadioBaseButton::setup() { updateAppearance(); }

void RadioBaseButton::frameDidChange(appkit::Rect oldFrame) {
  Button::frameDidChange(oldFrame);
  updateAppearance();
}

void RadioBaseButton::selectOrDeselect() {
  if (isOn()) {
    didSelect();
  } else {
    didDeselect();
  }
}

void RadioBaseButton::updateSelection() { selectOrDeselect(); }

void RadioBaseButton::updateAppearance() { selectOrDeselect(); }

void RadioBaseButton::setIsOn(bool on) {
  const bool old = isOn_;
  isOn_ = on;
  if (old != on) {
    selectOrDeselect();
    didChangeSelection();
  }
  std::erase_if(observers_, [](const auto& o) { return o.expired(); });
  // A copy is walked because an observer may add another or set the state again, and either would
  // change observers_ under the loop.
  for (const auto& weak : std::vector(observers_)) {
    if (auto observer = weak.lock()) (*observer)(*this, {old, on});
  }
}

std::shared_ptr<void> RadioBaseButton::observeIsOn(Observer observer) {
  auto token = std::make_shared<Observer>(std::move(observer));
  observers_.push_back(token);
  return token;
}

void RadioBaseButton::selectionAction() {
  if (!isOn_) setIsOn(true);
}

void RadioBaseButton::mouseDown(const appkit::Event& event) {
  Button::mouseDown(event);
  if (isEnabled() && !isOn_) setIsOn(true);
}

}  // namespace vessora
