#pragma once

#include <string>

#include "platform/base/result.h"
#include "platform/coding/decoder.h"

namespace vessora {

// The "crashReports" section of the deployment settings. Without a DSN the
// crash-report client is not started.
struct CrashReportSettings {
  std::string dsn;

  static Result<CrashReportSettings> decode(const coding::Decoder& decoder);
};

// The "analytics" section. Without a collector address no tracker is made
// and analytics events go nowhere.
struct AnalyticsSettings {
  std::string collectorEndpoint;
  std::string trackerNamespace = "vessora-desktop";

  static Result<AnalyticsSettings> decode(const coding::Decoder& decoder);
  static const AnalyticsSettings& shared();
};

}  // namespace vessora
