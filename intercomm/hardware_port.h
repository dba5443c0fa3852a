#pragma once

#include <string>

#include "platform/ipc/value.h"

namespace vessora {

// One network service of the system and the device behind it.
class HardwarePort {
 public:
  static constexpr const char* kClassName = "HardwarePort";
  static inline bool supportsSecureCoding = true;

  HardwarePort(std::string port, std::string device) : port_(std::move(port)), device_(std::move(device)) {}

  const std::string& port() const { return port_; }
  const std::string& device() const { return device_; }
  bool isValid() const { return !port_.empty() && !device_.empty(); }

  ipc::ArchivedObject encode() const;
  // A missing or non-text field decodes as the empty string.
  static HardwarePort decode(const ipc::ArchivedObject& archive);

  friend bool operator==(const HardwarePort&, const HardwarePort&) = default;

 private:
  std::string port_;
  std::string device_;
};

}  // namespace vessora
