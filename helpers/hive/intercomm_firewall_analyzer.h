#pragma once

#include <optional>
#include <string_view>

#include "platform/base/result.h"
#include "platform/ipc/value.h"

namespace vessora {

// Reads the packet filter's answers.
class IntercommFirewallAnalyzer {
 public:
  // Whether the filter is enabled, from the status query's standard output;
  // error 5000 when the query failed.
  static Result<bool> analizeStatus(bool successed, std::string_view log);
  // Error 5100 (enabling) or 5101 (disabling) when the filter says it
  // already was in that state.
  static std::optional<ipc::RemoteError> analizeEnable(bool operation, std::string_view log);
};

}  // namespace vessora
