#pragma once

#include <memory>
#include <vector>

#include "ui/controls/buttons/radio_base_container.h"
#include "ui/controls/buttons/radio_button.h"

namespace vessora {

// Keeps at most one of its radio buttons on: when one turns on, every other
// one turns off. Buttons are held weakly, so a released button leaves the
// group by itself.
class RadioButtonContainer : public RadioBaseContainer<RadioButton> {
 public:
  using RadioBaseContainer::RadioBaseContainer;

  std::shared_ptr<RadioButtonDelegate> delegate() const { return delegate_.lock(); }
  // Reaches the buttons already held as well as those added later.
  void setDelegate(std::weak_ptr<RadioButtonDelegate> delegate);

  // Hands the button the container's delegate, then adds it unless held.
  bool addButton(const std::shared_ptr<RadioButton>& button) override;

 protected:
  void buttonStateChanged(RadioButton& button, RadioBaseButton::Change change) override;

 private:
  std::weak_ptr<RadioButtonDelegate> delegate_;
};

}  // namespace vessora
