/*
 * Turns named app events into schema-tagged JSON and hands them to a telemetry tracker. `event`
 * and `vpnEvent` look the name up in a fixed table, drop it silently if it is not there, and build
 * the event's fields; `send` then adds the app version and time, serialises the data and tracks
 * it. The tracker is made when the first event reaches `send` and is shared by later ones.
 */
#include "foundation/logging/analytics_logger.h"

#include <array>
#include <nlohmann/json.hpp>

#include "foundation/logging/telemetry_settings.h"
#include "foundation/support/constants.h"
#include "foundation/support/launch_values.h"
#include "foundation/support/lowercased.h"
#include "platform/base/diagnostics.h"
#include "platform/base/thread_annotations.h"
#include "platform/base/uuid.h"
#include "platform/system/user_directories.h"
#include "platform/telemetry/timestamp.h"
#include "platform/telemetry/tracker.h"

namespace vessora {
namespace {

using Json = nlohmann::json;

// In `event`, application rows go out under the application schema, with their value passed on as
// given; account rows use the account schema and need a Boolean value.
enum class Family { application, account, vpnConnection };

struct Mapping {
  std::string_view statistic;
  const char* eventName;
  Family family;
};

constexpr std::array<Mapping, 8> kEventMappings = {{
    {statisticStartEventName, "AppStartupTrackEvent", Family::application},
    {statisticKillSwitchEventName, "KillSwitchExecuteTrackEvent", Family::application},
    {statisticSettingsEventName, "SaveSettingsTrackEvent", Family::application},
    {statisticPremiumServerEventName, "PremiumServerClick", Family::application},
    {statisticUpgradeButtonEventName, "CTAButtonClick", Family::application},
    {statisticLoginEventName, "LoginTrackEvent", Family::account},
    {statisticCreateEventName, "CreateFreemiumTrackEvent", Family::account},
    {statisticLogoutEventName, "LogoutTrackEvent", Family::account},
}};

constexpr std::array<Mapping, 4> kVPNMappings = {{
    {statisticVPNConnectEventName, "ConnectTrackEvent", Family::vpnConnection},
    {statisticErrorConnectExecuteEventName, "ErrorConnectEvent", Family::vpnConnection},
    {statisticVPNDisconnectEventName, "DisconnectEvent", Family::vpnConnection},
    {statisticVPNReconnectEventName, "ReconnectEvent", Family::vpnConnection},
}};

// Matches the whole name exactly. The result points into the given table, so the table must
// outlive it; both tables here have static storage.
template <std::size_t N>
const Mapping* find(const std::array<Mapping, N>& mappings, std::string_view name) {
  for (const auto& mapping : mappings) {
    if (mapping.statistic == name) return &mapping;
  }
  return nullptr;
}

// A missing parameter is sent as the empty text.
coding::AnyValue parameter(const LogParameters& parameters, const std::string& key) {
  auto found = parameters.find(key);
  return found == parameters.end() ? coding::AnyValue("") : found->second;
}

// Text that is not UTF-8 cannot be written as JSON.
std::optional<std::string> dumped(const Json& json) {
  // The exception stops here, so one badly encoded parameter costs its own event and does not
  // throw into the code that logged it.
  try {
    return json.dump();
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Only stores how to make a tracker; the settings are not read until `tracker` calls the factory.
AnalyticsLogger::AnalyticsLogger() : factory_([] { return makeAnalyticsTracker(AnalyticsSettings::shared()); }) {}

std::string AnalyticsLogger::compactJSON(const LogParameters& dictionary) {
  return dumped(coding::jsonOf(dictionary)).value_or("");
}

void AnalyticsLogger::event(const std::string& name, const LogParameters& parameters,
                            const std::optional<LogParameters>&) {
  // The word may stand anywhere in the name, while `vpnEvent` wants it at the start. In both, the
  // table lookup then demands an exact match.
  if (name.find("statistic") == std::string::npos) return;
  const Mapping* mapping = find(kEventMappings, name);
  if (!mapping) return;
  LogParameters data{{"name", mapping->eventName}};
  if (mapping->family == Family::application) {
    coding::AnyValue extradata = parameter(parameters, "extradata");
    // A dictionary is sent as one JSON string, not as a nested object; a value of another type
    // passes through unchanged.
    if (const auto* dictionary = extradata.as<LogParameters>()) extradata = compactJSON(*dictionary);
    data.emplace("value", parameter(parameters, "Value"));
    data.emplace("extradata", std::move(extradata));
    return send(applicationSchema, std::move(data));
  }
  const auto value = parameters.find("Value");
  // The test is on the pointer, not on the Boolean: a missing or non-Boolean value sends nothing,
  // while false goes on and is sent as "failure".
  if (value == parameters.end() || !value->second.as<bool>()) return;
  data.emplace("value", *value->second.as<bool>() ? "success" : "failure");
  data.emplace("extradata", parameter(parameters, "extradata"));
  send(accountSchema, std::move(data));
}

void AnalyticsLogger::vpnError(const std::string&, const Error&) {}

void AnalyticsLogger::vpnEvent(const std::string& label, const std::optional<LogParameters>& parameters,
                               const std::optional<std::string>&) {
  if (!parameters || !label.starts_with("statistic")) return;
  const Mapping* mapping = find(kVPNMappings, label);
  if (!mapping) return;
  // Fields without a parameter still go out as empty text, so the event has the same keys whether
  // or not there was an "Error".
  send(vpnConnectionSchema, {{"name", mapping->eventName},
                             {"vpnlocation", parameter(*parameters, "city")},
                             {"vpnserver", parameter(*parameters, "Server")},
                             {"vpnprotocol", parameter(*parameters, "Protocol")},
                             {"extradata", parameter(*parameters, "Error")}});
}

std::shared_ptr<telemetry::EventTracker> AnalyticsLogger::tracker() {
  // Two first events on two threads must not make two trackers over one
  // queue file.
  MutexLock lock(trackerMutex_);
  // A null from the factory leaves `tracker_` empty, so the next event tries again; a tracker once
  // made is kept.
  if (!tracker_) tracker_ = factory_();
  return tracker_;
}

void AnalyticsLogger::send(const char* schemaPath, LogParameters data) {
  // `tracker` has released its mutex by now and the local pointer keeps the object alive, so the
  // rest runs without blocking other threads.
  auto tracker = this->tracker();
  if (!tracker) return;
  // These two overwrite entries of the same name, so the values set here win.
  data.insert_or_assign("appversion", bundleShortVersion());
  data.insert_or_assign("timestamp", telemetry::utcTimestamp(dispatch::date()));
  auto text = dumped(coding::jsonOf(data));
  if (!text) return;
  auto event = telemetry::SelfDescribingJson::make(telemetry::schemaScheme + std::string(schemaPath), *text);
  if (!event) return;
  tracker->track(*event);
}

std::shared_ptr<telemetry::EventTracker> makeAnalyticsTracker(const AnalyticsSettings& settings) {
  // Without an endpoint there is no tracker, and `send` drops its events before serialising them.
  if (settings.collectorEndpoint.empty()) return nullptr;
  auto support = system::userDirectory(system::UserDirectory::applicationSupport);
  if (!support) return nullptr;
  telemetry::TrackerConfiguration configuration;
  configuration.collectorEndpoint = settings.collectorEndpoint;
  configuration.trackerNamespace = settings.trackerNamespace;
  configuration.appId = "MACOS";
  configuration.devicePlatform = telemetry::DevicePlatform::desktop;
  configuration.userId = lowercased(UUID().string());
  configuration.userAgent = "App-Version: " + bundleShortVersion() + " (" + bundleVersion() +
                            "); OS-Version: " + operatingSystemVersionString();
  configuration.queueFile = *support / bundleName() / "analytics-events.sqlite";
  auto tracker = telemetry::Tracker::make(std::move(configuration));
  if (!tracker) {
    // The failure is reported and becomes null, so callers of the logger do not see it. As
    // `tracker` retries, a lasting failure is reported again for each event that gets this far.
    diagnostics::report(diagnostics::Level::error, "analytics", tracker.error().description());
    return nullptr;
  }
  return std::move(tracker).value();
}

}  // namespace vessora
