#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vessora {

// What the application exports to a helper on the same connection.
class IntercommConsoleClientType {
 public:
  virtual ~IntercommConsoleClientType() = default;

  virtual void logWithMessage(std::string message, std::function<void()> completion) = 0;
  virtual void consoleWithMessage(std::string message, std::function<void()> completion) = 0;
  virtual void errorWithMessage(std::string message, std::int64_t errNo, std::function<void()> completion) = 0;
};

}  // namespace vessora
