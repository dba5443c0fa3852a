/*
 * Hands errors to the crash reporter as error-level events and starts that reporter with its
 * settings and a cache folder. `error` goes through the reporter's static interface, so the logger
 * keeps no state of its own.
 */
#include "foundation/logging/crash_report_logger.h"

#include "foundation/logging/telemetry_settings.h"
#include "foundation/support/launch_values.h"
#include "platform/net/http_client.h"
#include "platform/system/user_directories.h"
#include "platform/telemetry/crash_reporter.h"

namespace vessora {

void CrashReportLogger::error(const Error& error) {
  telemetry::CrashReporter::capture({telemetry::EventLevel::error, error.description()});
}

bool startCrashReporting(const CrashReportSettings& settings) {
  return startCrashReporting(settings, net::HttpClient::shared());
}

bool startCrashReporting(const CrashReportSettings& settings, net::HttpClient& client) {
  auto caches = system::userDirectory(system::UserDirectory::caches);
  // Without a caches directory there is no place for undelivered reports, so reporting stays off
  // and the client is never started.
  if (!caches) return false;
  const auto folder = *caches / bundleName() / "CrashReports";
  return telemetry::CrashReporter::start(
      [&](telemetry::CrashReporterOptions& options) {
        options.dsn = settings.dsn;
        options.diagnosticLevel = telemetry::DiagnosticLevel::verbose;
        options.cacheFolder = folder;
      },
      client);
}

}  // namespace vessora
