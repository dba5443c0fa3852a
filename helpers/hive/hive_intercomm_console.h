#pragma once

#include <string>

namespace vessora {

// How the parts of a connection's exported object reach the application's
// console: the text is sent without waiting, or dropped when no client is
// attached.
class HiveIntercommConsole {
 public:
  virtual ~HiveIntercommConsole() = default;
  virtual void console(const std::string& message) = 0;
};

}  // namespace vessora
