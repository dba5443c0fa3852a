#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/dispatch/clock.h"

namespace vessora::net {
class HttpClient;
}

namespace vessora::telemetry {

class Courier;
class EventStore;

// Schemas of self-describing JSON are URIs of this scheme followed by
// "vendor/name/format/version".
inline constexpr const char* schemaScheme = "iglu:";

// A schema URI with a JSON object that follows it.
struct SelfDescribingJson {
  std::string schema;
  std::string data;  // compact JSON text of an object

  // Nothing when the schema is no schema URI or the data is no JSON object.
  static std::optional<SelfDescribingJson> make(std::string schema, std::string data);
};

// What the analytics sink hands its events to.
class EventTracker {
 public:
  virtual ~EventTracker() = default;
  virtual void track(const SelfDescribingJson& event) = 0;
};

// Sent as "pc".
enum class DevicePlatform { desktop };

struct TrackerConfiguration {
  // The collector's HTTPS address for GET requests.
  std::string collectorEndpoint;
  std::string trackerNamespace;
  std::string appId;
  DevicePlatform devicePlatform = DevicePlatform::desktop;
  std::string userId;
  std::string userAgent;
  // The SQLite file the queue lives in.
  std::filesystem::path queueFile;
  dispatch::Duration retryInterval = dispatch::seconds(60);
  // Events taken from the queue per look at it.
  std::size_t batchSize = 50;
};

// Queues self-describing events in its store and sends each as one GET
// request to the collector, the event in the query. An event leaves the
// queue once the collector answered 2xx for it; failed sends are retried
// after `retryInterval`, and a tracker made over the same file later sends
// what an earlier one left. Payloads are plain JSON (no Base64), and no
// platform, location or screen context is attached.
//
// Delivery is at least once: a process that dies between the collector's
// answer and the removal from the queue sends that event again. The event id
// ("eid") is made once, when the event is queued, and travels with every
// send, so the collector can tell a repeat from a new event.
class Tracker final : public EventTracker {
 public:
  static Result<std::shared_ptr<Tracker>> make(TrackerConfiguration configuration);
  static Result<std::shared_ptr<Tracker>> make(TrackerConfiguration configuration, net::HttpClient& client);
  ~Tracker() override;

  void track(const SelfDescribingJson& event) override;

  // Waits for sends in progress; false when `timeout` passed first.
  bool flush(std::chrono::milliseconds timeout);
  std::size_t queuedCount() const;

 private:
  Tracker(TrackerConfiguration configuration, std::shared_ptr<EventStore> store, net::HttpClient& client);

  const TrackerConfiguration configuration_;
  std::shared_ptr<EventStore> store_;
  std::shared_ptr<Courier> courier_;
};

}  // namespace vessora::telemetry
