#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/dispatch/clock.h"

namespace vessora::net {
class HttpClient;
}

namespace vessora::telemetry {

// How much the reporter tells about itself on standard error.
enum class DiagnosticLevel { none = 0, error = 1, warning = 2, debug = 3, verbose = 4 };

// Severity of a reported event, in the service's order.
enum class EventLevel { none = 0, debug = 1, info = 2, warning = 3, error = 4, fatal = 5 };

struct CrashEvent {
  EventLevel level = EventLevel::error;
  std::string message;
};

struct CrashReporterOptions {
  std::string dsn;
  DiagnosticLevel diagnosticLevel = DiagnosticLevel::none;
  std::string environment = "production";
  std::optional<std::string> release;
  // The share of events sent, from 0 to 1.
  double sampleRate = 1.0;
  // Owner-only folder that holds events until the service accepted them.
  std::filesystem::path cacheFolder;
  dispatch::Duration retryInterval = dispatch::seconds(60);
};

// The process's crash-report client. Captured events are written to the
// cache folder (0600 files in a 0700 folder) and sent as JSON over HTTPS to
// the endpoint the DSN names; what the service has not accepted stays there
// and is sent again later, also by the next launch. While started, the
// client also keeps a fatal event for a crash (a fatal signal), which the
// next launch sends.
//
// Delivery is at least once: a process that dies between the service's
// answer and the removal of the file sends that event again. The event id is
// made once, when the event is captured, and is part of the kept file, so
// every send of one event carries the same id and the service can drop the
// repeat.
class CrashReporter {
 public:
  using Configure = std::function<void(CrashReporterOptions&)>;

  // Starts (or restarts) the client with the options `configure` sets. False,
  // and capturing does nothing, when the DSN or the cache folder is unusable.
  static bool start(const Configure& configure);
  static bool start(const Configure& configure, net::HttpClient& client);
  // Also puts back the signal handlers found at start.
  static void close();
  static bool isEnabled();

  // The new event's identifier (32 hexadecimal digits); empty when the
  // client is not started or sampling left the event out.
  static std::string capture(const CrashEvent& event);

  // Waits for sends in progress; false when `timeout` passed first.
  static bool flush(std::chrono::milliseconds timeout);
};

}  // namespace vessora::telemetry
