#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/appkit/object.h"
#include "ui/controls/buttons/radio_base_button.h"

namespace vessora {

// A group of radio buttons of one class. It holds the buttons weakly and
// hears every change of their state; its observations hold it weakly in
// turn, so neither side keeps the other alive.
template <typename Button>
class RadioBaseContainer : public appkit::Object {
 public:
  struct WeakRef {
    std::shared_ptr<void> selectionObservation;
    std::weak_ptr<Button> value;
  };

  explicit RadioBaseContainer(std::vector<std::shared_ptr<Button>> buttons = {}) : initial_(std::move(buttons)) {}

  const std::vector<WeakRef>& buttonContainer() const { return buttonContainer_; }

  const WeakRef* weakRef(const std::shared_ptr<Button>& button) const {
    auto it = std::ranges::find_if(buttonContainer_, [&](const WeakRef& r) { return r.value.lock() == button; });
    return it == buttonContainer_.end() ? nullptr : &*it;
  }

  // The buttons still alive, in the order they were added.
  std::vector<std::shared_ptr<Button>> buttons() const {
    std::vector<std::shared_ptr<Button>> alive;
    for (const auto& r : buttonContainer_) {
      if (auto b = r.value.lock()) alive.push_back(std::move(b));
    }
    return alive;
  }

  void addButtons(const std::vector<std::shared_ptr<Button>>& buttons) {
    for (const auto& b : buttons) addButton(b);
  }

  void deselectAll() {
    for (const auto& b : buttons()) b->setIsOn(false);
  }

  std::vector<std::shared_ptr<Button>> selectedButtons() const {
    std::vector<std::shared_ptr<Button>> on;
    for (const auto& b : buttons()) {
      if (b->isOn()) on.push_back(b);
    }
    return on;
  }

  // Buttons the container does not hold are ignored.
  void setSelectedButtons(const std::vector<std::shared_ptr<Button>>& selected) {
    deselectAll();
    for (const auto& b : selected) {
      if (weakRef(b)) b->setIsOn(true);
    }
  }

  virtual bool addButton(const std::shared_ptr<Button>& button) {
    if (!button || weakRef(button)) return false;
    std::weak_ptr<RadioBaseContainer> self = std::static_pointer_cast<RadioBaseContainer>(shared_from_this());
    auto observation = button->observeIsOn([self](RadioBaseButton& changed, RadioBaseButton::Change change) {
      if (auto container = self.lock()) container->buttonStateChanged(static_cast<Button&>(changed), change);
    });
    buttonContainer_.push_back({std::move(observation), button});
    return true;
  }

  virtual bool removeButton(const std::shared_ptr<Button>& button) {
    auto it = std::ranges::find_if(buttonContainer_, [&](const WeakRef& r) { return r.value.lock() == button; });
    if (it == buttonContainer_.end()) return false;
    buttonContainer_.erase(it);
    return true;
  }

  // Positions count among the live buttons; one outside selects nothing.
  virtual void selectButton(int index) {
    const auto live = buttons();
    for (const auto& b : live) b->setIsOn(false);
    if (index >= 0 && static_cast<size_t>(index) < live.size()) live[static_cast<size_t>(index)]->setIsOn(true);
  }

 protected:
  void setUp() override {
    auto buttons = std::move(initial_);
    for (const auto& b : buttons) addButton(b);
  }

  virtual void buttonStateChanged(Button&, RadioBaseButton::Change) {}

 private:
  std::vector<std::shared_ptr<Button>> initial_;
  std::vector<WeakRef> buttonContainer_;
};

}  // namespace vessora
