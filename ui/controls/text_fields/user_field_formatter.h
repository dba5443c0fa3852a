#pragma once

#include <string>

#include "platform/appkit/formatter.h"

namespace vessora {

// The user-name field's formatter: refuses an edit whose text begins or ends
// with anything but A-Z, a-z, 0-9 and "@_-.", and remembers the last text it
// accepted. Only the two ends are examined, so a name pasted with a space
// inside still passes.
class UserFieldFormatter : public appkit::Formatter {
 public:
  const std::string& current() const { return current_; }

  std::string stringForObjectValue(const std::any& value) const override;
  bool getObjectValue(std::any& value, const std::string& text) const override;
  bool isPartialStringValid(const std::string& proposed) override;

 private:
  std::string current_;
};

}  // namespace vessora
