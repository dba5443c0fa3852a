/*
 * Turns the ping state of a city's server into one of three speed classes, and a country's cities
 * into one class that stands for the whole country when countries are sorted. Nothing is cached:
 * each question reads the server's ping again, so two answers may differ while pings are being
 * measured. The texts nest, a country's holding those of its cities.
 */
#include "servers/list/server_list_record.h"

namespace vessora {

namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

const char* latencyName(ServerListCityRecord::LatencyType latency) {
  switch (latency) {
    case ServerListCityRecord::LatencyType::low: return "low";
    case ServerListCityRecord::LatencyType::medium: return "medium";
    case ServerListCityRecord::LatencyType::high: break;
  }
  return "high";
}

ServerListCityRecord::ServerListCityRecord(std::shared_ptr<const ServerRecord> record) : record_(std::move(record)) {
  isCity = true;
}

ServerListCityRecord::LatencyType ServerListCityRecord::latency() const {
  switch (record_->server->ping().kind) {
    case Server::PingStatus::Kind::medium: return LatencyType::medium;
    // A server that did not answer is the last one worth picking, not the
    // first.
    case Server::PingStatus::Kind::low:
    case Server::PingStatus::Kind::unreachable:
    case Server::PingStatus::Kind::cancelled: return LatencyType::low;
    // Takes in the fast kind and also servers not yet measured or still pending, so a new server
    // is not ranked behind one known to be slow.
    default: return LatencyType::high;
  }
}

std::string ServerListCityRecord::description() const {
  return "ServerListCityRecord(city: " + city() + ", latency: " + latencyName(latency()) +
         ", isFreemium: " + boolText(isFreemium()) + ")";
}

// The parameter is copied into the member `code` before it is moved into `flag`, because members
// are initialised in the order they are declared. Declaring `flag` ahead of `code` would leave
// `code` copied from an emptied string.
ServerListCountryRecord::ServerListCountryRecord(std::string country, std::string code, bool isFreemium)
    : country(std::move(country)), code(code), flag(std::move(code)), isFreemium(isFreemium) {
  isCountry = true;
}

std::optional<ServerListCityRecord::LatencyType> ServerListCountryRecord::representativeLatency(bool ascending) const {
  if (cities.empty()) return std::nullopt;
  auto kept = cities.front()->latency();
  for (const auto& city : cities) {
    const auto latency = city->latency();
    // Ascending keeps the greatest class and descending the least: cities of medium and low give
    // medium ascending and low descending.
    if (ascending ? kept < latency : latency < kept) kept = latency;
  }
  return kept;
}

std::string ServerListCountryRecord::description() const {
  std::string text = "ServerListCountryRecord(country: " + country + ", flag: " + flag +
                     ", isExpanded: " + boolText(isExpanded) + ", isFreemium: " + boolText(isFreemium) +
                     ", cities: [";
  for (std::size_t i = 0; i < cities.size(); ++i) text += (i > 0 ? ", " : "") + cities[i]->description();
  return text + "])";
}

ServerListNotificationRecord::ServerListNotificationRecord(std::string notification)
    : notification(std::move(notification)) {
  isNotification = true;
}

std::string ServerListNotificationRecord::description() const {
  return "ServerListNotificationRecord(notification: " + notification + ")";
}

}  // namespace vessora
