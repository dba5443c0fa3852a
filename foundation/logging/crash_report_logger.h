#pragma once

#include "foundation/logging/comet.h"

namespace vessora {

struct CrashReportSettings;

namespace net {
class HttpClient;
}

// Turns every error handed to the facade into one error-level crash-report
// event whose message is the error's description, and nothing else.
class CrashReportLogger final : public ErrorComet {
 public:
  void error(const Error& error) override;
};

// Starts the crash-report client at launch: the DSN from the deployment
// settings, the client's most detailed diagnostics, and undelivered reports
// kept in Caches/<bundle name>/CrashReports. False when reporting is off.
bool startCrashReporting(const CrashReportSettings& settings);
bool startCrashReporting(const CrashReportSettings& settings, net::HttpClient& client);

}  // namespace vessora
