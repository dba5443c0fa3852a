/*
 * Queues analytics events on disk and hands them to a courier that sends them to the collector as
 * URL query parameters. Tracking builds the complete parameter set at once and stores it as JSON;
 * the courier later asks for a batch, each stored payload becomes a request, and its row is
 * removed by id through the second storage callback. Store and courier are shared with the
 * callbacks, so queued work does not depend on the tracker object staying alive.
 */
#include "platform/telemetry/tracker.h"

#include <cctype>
#include <nlohmann/json.hpp>

#include "platform/base/uuid.h"
#include "platform/coding/json_tree.h"
#include "platform/net/http_client.h"
#include "platform/net/url.h"
#include "platform/telemetry/courier.h"
#include "platform/telemetry/event_store.h"

namespace vessora::telemetry {
namespace {

using Json = nlohmann::json;

constexpr const char* kTrackerVersion = "vessora-cpp-1.0";
// The envelope every tracked event travels in.
constexpr const char* kEventEnvelopeSchema = "iglu:io.vessora.telemetry/unstruct_event/jsonschema/1-0-0";

const char* platformCode(DevicePlatform) { return "pc"; }

std::string lowercaseUUID() {
  std::string text = UUID().string();
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

long long milliseconds(dispatch::Date date) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

// Every byte outside the unreserved set is escaped, so JSON in a value can
// never be read as another parameter.
bool isUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Nothing when the payload is not a JSON object or the finished URL does not parse. The caller
// treats both as permanent and deletes the row.
std::optional<net::Request> requestFor(const std::string& endpoint, const std::string& payload) {
  auto parsed = coding::parseJSON(payload);
  if (parsed.isFailure() || !parsed->is_object()) return std::nullopt;
  Json parameters = std::move(parsed).value();
  // The send time is the moment of this attempt, not of the first.
  parameters["stm"] = std::to_string(milliseconds(dispatch::date()));
  std::string query;
  for (const auto& [name, value] : parameters.items()) {
    // Only string values are sent, which is why numbers such as the times are turned into text
    // before they are stored.
    if (!value.is_string()) continue;
    if (!query.empty()) query += '&';
    // For example, the value {"a":1} goes out as %7B%22a%22%3A1%7D.
    query += net::percentEncoded(name, isUnreserved) + "=" + net::percentEncoded(value.get<std::string>(), isUnreserved);
  }
  auto url = net::URL::parse(endpoint + "?" + query);
  if (!url) return std::nullopt;
  return net::Request(*url, 30.0);
}

}  // namespace

std::optional<SelfDescribingJson> SelfDescribingJson::make(std::string schema, std::string data) {
  // The scheme alone, "iglu:", is refused too: something must follow it.
  if (!schema.starts_with(schemaScheme) || schema.size() == std::string_view(schemaScheme).size()) return std::nullopt;
  // With exceptions off, malformed text yields a discarded value, which is not an object and so
  // fails the next check together with arrays and plain values.
  auto parsed = Json::parse(data, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  return SelfDescribingJson{std::move(schema), parsed.dump()};
}

Result<std::shared_ptr<Tracker>> Tracker::make(TrackerConfiguration configuration) {
  return make(std::move(configuration), net::HttpClient::shared());
}

Result<std::shared_ptr<Tracker>> Tracker::make(TrackerConfiguration configuration, net::HttpClient& client) {
  auto store = EventStore::open(configuration.queueFile);
  // A tracker exists only with an open store, so the other methods use store_ without a null
  // check.
  if (!store) return store.error();
  return std::shared_ptr<Tracker>(new Tracker(std::move(configuration), std::move(store).value(), client));
}

Tracker::Tracker(TrackerConfiguration configuration, std::shared_ptr<EventStore> store, net::HttpClient& client)
    : configuration_(std::move(configuration)), store_(std::move(store)) {
  // The callbacks capture the store, endpoint and batch size by value instead of capturing this,
  // so they stay valid after the tracker is destroyed.
  Courier::Storage storage{
      [store = store_, endpoint = configuration_.collectorEndpoint, batch = configuration_.batchSize] {
        std::vector<Courier::Item> items;
        for (auto& entry : store->oldest(batch)) {
          auto request = requestFor(endpoint, entry.payload);
          // A payload that cannot become a request never will; keeping it
          // would stall the queue.
          if (!request) {
            store->remove(entry.id);
            continue;
          }
          // The row id travels as the item's text id, and the removal callback below turns it back
          // into a number.
          items.push_back({std::to_string(entry.id), std::move(*request)});
        }
        return items;
      },
      [store = store_](const std::string& id) { store->remove(std::stoll(id)); }};
  courier_ = Courier::make("telemetry.tracker", std::move(storage), client, configuration_.retryInterval);
  // Events an earlier launch could not deliver go out now.
  courier_->kick();
}

Tracker::~Tracker() = default;

// Event id and creation time are fixed here and kept in the stored payload, so every retry repeats
// them; only the send time is set anew per attempt.
void Tracker::track(const SelfDescribingJson& event) {
  // The event is nested twice: its own schema and data sit inside the envelope's data, and the
  // envelope is then dumped to one string so it fits a single query parameter.
  const Json envelope = {{"schema", kEventEnvelopeSchema},
                         {"data", {{"schema", event.schema}, {"data", Json::parse(event.data, nullptr, false)}}}};
  const Json parameters = {{"e", "ue"},
                           {"ue_pr", envelope.dump()},
                           {"tna", configuration_.trackerNamespace},
                           {"aid", configuration_.appId},
                           {"p", platformCode(configuration_.devicePlatform)},
                           {"uid", configuration_.userId},
                           {"ua", configuration_.userAgent},
                           {"eid", lowercaseUUID()},
                           {"dtm", std::to_string(milliseconds(dispatch::date()))},
                           {"tv", kTrackerVersion}};
  // Stored on the courier's queue, so an event is never half-way between
  // the queue and a round that is reading it.
  courier_->perform([store = store_, courier = courier_, payload = parameters.dump()] {
    // The courier is woken only when the row was written; a failed add drops the event without
    // telling the caller.
    if (store->add(payload)) courier->kick();
  });
}

bool Tracker::flush(std::chrono::milliseconds timeout) { return courier_->flush(timeout); }

// Counts rows on disk, so an event whose storing task has not run yet is missing from the number.
std::size_t Tracker::queuedCount() const { return store_->count(); }

}  // namespace vessora::telemetry
