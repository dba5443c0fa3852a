#pragma once

#include <any>
#include <string>

#include "platform/appkit/object.h"

namespace vessora::appkit {

// Turns a text field's text into a value and back, and may refuse an edit
// while the user types: a refused edit leaves the previous text.
class Formatter : public Object {
 public:
  virtual std::string stringForObjectValue(const std::any& value) const = 0;
  // False when `text` does not make a value.
  virtual bool getObjectValue(std::any& value, const std::string& text) const = 0;
  virtual bool isPartialStringValid(const std::string& /*proposed*/) { return true; }
};

}  // namespace vessora::appkit
