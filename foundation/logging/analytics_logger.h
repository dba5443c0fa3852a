#pragma once

#include <functional>
#include <memory>

#include "foundation/logging/comet.h"
#include "platform/base/thread_annotations.h"

namespace vessora {

struct AnalyticsSettings;

namespace telemetry {
class EventTracker;
}

// Sends the "statistic." events it knows to the usage-analytics tracker as
// self-describing events: application and account events arrive as named
// events, VPN-connection events as VPN events. Everything else, extra data
// and VPN errors included, is ignored.
class AnalyticsLogger final : public EventComet, public VPNComet {
 public:
  // Makes the tracker when the first known event arrives; null means there
  // is nowhere to send, and the event is dropped.
  using TrackerFactory = std::function<std::shared_ptr<telemetry::EventTracker>()>;

  // The tracker the deployment settings describe.
  AnalyticsLogger();
  explicit AnalyticsLogger(TrackerFactory factory) : factory_(std::move(factory)) {}

  void event(const std::string& name, const LogParameters& parameters,
             const std::optional<LogParameters>& extra) override;
  void vpnError(const std::string& label, const Error& error) override;
  void vpnEvent(const std::string& label, const std::optional<LogParameters>& parameters,
                const std::optional<std::string>& extra) override;

  static constexpr const char* applicationSchema = "io.vessora/apps-application/jsonschema/1-0-0";
  static constexpr const char* accountSchema = "io.vessora/apps-account/jsonschema/1-0-0";
  static constexpr const char* vpnConnectionSchema = "io.vessora/apps-vpnconnection/jsonschema/1-0-0";

  // A dictionary as one line of UTF-8 JSON, text values intact; "" when it
  // cannot be written.
  static std::string compactJSON(const LogParameters& dictionary);

 private:
  void send(const char* schemaPath, LogParameters data);
  std::shared_ptr<telemetry::EventTracker> tracker();

  const TrackerFactory factory_;
  Mutex trackerMutex_;
  std::shared_ptr<telemetry::EventTracker> tracker_ VESSORA_GUARDED_BY(trackerMutex_);
};

// The tracker for these settings: the collector from the settings, a new
// user id each launch, and the queue in Application Support/<bundle name>.
// Null without a collector address or when the queue cannot be opened.
std::shared_ptr<telemetry::EventTracker> makeAnalyticsTracker(const AnalyticsSettings& settings);

}  // namespace vessora
