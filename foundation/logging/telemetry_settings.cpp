#include "foundation/logging/telemetry_settings.h"

#include "platform/settings/deployment_settings.h"

namespace vessora {
namespace {

// Overwrites `value` when the key is present; fails when it is not text.
Result<Void> readText(const coding::Decoder& decoder, std::string_view key, std::string& value) {
  auto read = decoder.decodeIfPresent<std::string>(key);
  if (read.isFailure()) return read.error();
  if (*read) value = **read;
  return Void();
}

}  // namespace

Result<CrashReportSettings> CrashReportSettings::decode(const coding::Decoder& decoder) {
  CrashReportSettings settings;
  if (auto read = readText(decoder, "dsn", settings.dsn); read.isFailure()) return read.error();
  return settings;
}

Result<AnalyticsSettings> AnalyticsSettings::decode(const coding::Decoder& decoder) {
  AnalyticsSettings settings;
  for (auto [key, value] : {std::pair{"collectorEndpoint", &settings.collectorEndpoint},
                            std::pair{"trackerNamespace", &settings.trackerNamespace}}) {
    if (auto read = readText(decoder, key, *value); read.isFailure()) return read.error();
  }
  return settings;
}

const AnalyticsSettings& AnalyticsSettings::shared() {
  static const AnalyticsSettings settings =
      settings::DeploymentSettings::shared().sectionOr<AnalyticsSettings>("analytics", {});
  return settings;
}

}  // namespace vessora
