#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/appkit/button.h"

namespace vessora {

// A button with an on/off state that a click turns on, never off. Its
// hooks run when the state changes and, through `updateAppearance`, when
// its frame changes; subclasses draw the two states there.
class RadioBaseButton : public appkit::Button {
 public:
  struct Change {
    bool oldValue;
    bool newValue;
  };
  using Observer = std::function<void(RadioBaseButton& button, Change change)>;

  explicit RadioBaseButton(appkit::Rect frame = {}) : Button(frame) {}

  bool isOn() const { return isOn_; }
  // Hooks run only on a change; observers hear every call.
  void setIsOn(bool on);
  // Observers are told until the returned token is released.
  [[nodiscard]] std::shared_ptr<void> observeIsOn(Observer observer);
  // Turns the button on when it is off.
  void selectionAction();

  void mouseDown(const appkit::Event& event) override;

 protected:
  void setUp() override;
  void frameDidChange(appkit::Rect oldFrame) override;

  virtual void setup();
  virtual void updateSelection();
  virtual void updateAppearance();
  virtual void didSelect() {}
  virtual void didDeselect() {}
  virtual void didChangeSelection() {}

 private:
  void selectOrDeselect();

  bool isOn_ = false;
  std::vector<std::weak_ptr<Observer>> observers_;
};

}  // namespace vessora
