#pragma once

#include <functional>

#include "platform/appkit/control.h"

namespace vessora {

// The smallest on/off control: a state and a closure told of it. Drawing
// and event handling belong to subclasses.
class BaseControl : public appkit::Control {
 public:
  using ValueChange = std::function<void(bool isOn)>;

  explicit BaseControl(appkit::Rect frame = {}) : Control(frame) {}

  const ValueChange& valueChange() const { return valueChange_; }
  void setValueChange(ValueChange change) { valueChange_ = std::move(change); }
  bool isOn() const { return isOn_; }
  virtual void setIsOn(bool on) { isOn_ = on; }

 protected:
  // Stores without the effects an override of `setIsOn` adds.
  void storeIsOn(bool on) { isOn_ = on; }

 private:
  ValueChange valueChange_;
  bool isOn_ = false;
};

}  // namespace vessora
