/*
 * Holds a device name with its inet and inet6 text, and moves between processes as an archive
 * through encode and decode. Construction checks nothing, so callers ask isValid.
 */
#pragma once

#include <string>

#include "platform/ipc/value.h"

namespace vessora {

// The addresses of one network interface.
class InterfaceConfiguration {
 public:
  static constexpr const char* kClassName = "InterfaceConfiguration";
  static inline bool supportsSecureCoding = true;

  InterfaceConfiguration(std::string device, std::string inet, std::string inet6)
      : device_(std::move(device)), inet_(std::move(inet)), inet6_(std::move(inet6)) {}

  const std::string& device() const { return device_; }
  const std::string& inet() const { return inet_; }
  const std::string& inet6() const { return inet6_; }
  // One address of either kind is enough: "en0" with only an inet6 passes, "en0" with neither
  // fails. The text of the addresses is not checked.
  bool isValid() const { return !device_.empty() && (!inet_.empty() || !inet6_.empty()); }

  ipc::ArchivedObject encode() const;
  // A missing or non-text field decodes as the empty string.
  static InterfaceConfiguration decode(const ipc::ArchivedObject& archive);

  friend bool operator==(const InterfaceConfiguration&, const InterfaceConfiguration&) = default;

 private:
  std::string device_;
  std::string inet_;
  std::string inet6_;
};

}  // namespace vessora
