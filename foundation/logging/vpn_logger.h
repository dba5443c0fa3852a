#pragma once

#include "foundation/logging/comet.h"
#include "foundation/logging/log_record_writer.h"

namespace vessora {

// Records VPN events and errors under the tag "VPN", every label included.
class VPNLogger final : public VPNComet {
 public:
  VPNLogger(const std::shared_ptr<CoreDataCoordinator>& coordinator, std::string uuid)
      : writer_(coordinator, std::move(uuid)) {}

  void vpnError(const std::string& label, const Error& error) override;
  // The payload is the flattened parameters with the extra text appended
  // directly, without a separator.
  void vpnEvent(const std::string& label, const std::optional<LogParameters>& parameters,
                const std::optional<std::string>& extra) override;

 private:
  LogRecordWriter writer_;
};

}  // namespace vessora
