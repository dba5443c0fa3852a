/*
 * Plays the provider's endpoints in-process: a request's path, without its query, is looked up
 * first among scripted responses, and if none is queued there the reply is built from the test
 * account. One shared object holds the account, the scripts and their lock, and both the server's
 * handler and the rig's own methods go through it. Scenario loading fills the queues and may
 * change the plan. The deployment settings and the sign-in link are derived from the same account
 * and server, so what the application is told matches what it will be answered.
 */
#include "testing/provider/provider_rig.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>

#include "api/api_settings.h"
#include "foundation/support/crypto.h"
#include "messaging/push/test/faye_peer.h"

namespace vessora::testing {

namespace {

using nlohmann::json;

// Without a '?' `find` gives npos and the whole target is kept; "/v1/ipgeo?x=1" becomes
// "/v1/ipgeo".
std::string pathOf(const std::string& target) { return target.substr(0, target.find('?')); }

ScriptedResponse jsonAnswer(const json& body, int status = 200) {
  return {.status = status, .headers = {{"Content-Type", "application/json"}}, .body = body.dump()};
}

json protocol(int id, const std::string& socketType, int port, const std::string& name = "OpenVPN") {
  return {{"id", id},          {"name", name},              {"cipher", "AES-256-GCM"},
          {"port", port},      {"capacity", 5},             {"protocol", socketType},
          {"scramble_enabled", false}, {"scramble_word", ""}};
}

// Every OpenVPN transport on every port, and IKEv2 where a server's entries
// list it too.
json protocols(bool withIKEv2) {
  json entries = json::array();
  for (const char* transport : ProviderRig::kOpenVPNTransports) {
    for (const int port : ProviderRig::kOpenVPNPorts) {
      // Ids count from 1 in list order: UDP takes 1 to 4, TCP 5 to 8, and IKEv2, when listed,
      // comes last as 9.
      entries.push_back(protocol(static_cast<int>(entries.size()) + 1, transport, port));
    }
  }
  if (withIKEv2) entries.push_back(protocol(static_cast<int>(entries.size()) + 1, "UDP", 500, "IKEv2"));
  return entries;
}

// A few servers on loopback addresses, so the catalogue's pings are real
// and answered on any machine; or on the addresses of real OpenVPN servers,
// named as their certificates are.
json catalogue(const std::vector<std::string>& vpnServers, const std::vector<std::string>& names) {
  struct Place {
    const char* id;
    const char* city;
    const char* country;
    const char* address;
    double latitude;
    double longitude;
  };
  const Place places[] = {{"S-Amsterdam", "Amsterdam", "NL", "127.0.0.11", 52.37, 4.90},
                          {"S-Frankfurt", "Frankfurt", "DE", "127.0.0.12", 50.11, 8.68},
                          {"S-New-York", "New York", "US", "127.0.0.13", 40.71, -74.01}};
  json servers = json::array();
  for (std::size_t index = 0; index < std::size(places); ++index) {
    const auto& place = places[index];
    // Given servers replace the places from the front, so with two of them New York keeps its
    // loopback address.
    const std::string address = index < vpnServers.size() ? vpnServers[index] : place.address;
    // A given name wins, then a given address; a place with neither is called after its id, such
    // as "node-S-Amsterdam".
    const std::string name = index < names.size()        ? names[index]
                             : index < vpnServers.size() ? vpnServers[index]
                                                         : std::string("node-") + place.id;
    servers.push_back({{"id", place.id},
                       {"city", place.city},
                       {"country", place.country},
                       {"icon", std::string(place.country) + ".png"},
                       {"ip_address", address},
                       {"maintenance", false},
                       {"name", name},
                       {"pop", place.country},
                       {"capacity", 10},
                       {"scheduled_maintenance", 0},
                       {"latitude", place.latitude},
                       {"longitude", place.longitude},
                       {"protocols", protocols(true)},
                       {"groups", {"premium", "freemium"}}});
  }
  return servers;
}

json geolocation() {
  return {{"ip", "192.0.2.45"}, {"country", "NL"}, {"city", "Amsterdam"}, {"latitude", "52.37"}, {"longitude", "4.90"}};
}

// The index of the listed server whose tunnel this machine holds, found by
// the address the server handed out: server i gives 10.8.(77 + 2i).x over
// UDP, 10.8.(78 + 2i).x over TCP and 10.231.(80 + i).x over IKEv2. None
// without such a tunnel.
std::optional<std::size_t> tunnelledServer(std::size_t servers) {
  // Walks the interfaces' IPv4 addresses and stops at the first that maps to a listed server.
  std::optional<std::size_t> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return found;
  for (auto* entry = list; entry && !found; entry = entry->ifa_next) {
    // An interface may have no address at all, so the pointer is tested before its family is read.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    // Host byte order, so that the shifts below pick the same octets on any machine.
    const auto address = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    const unsigned third = (address >> 8) & 0xff;
    std::optional<std::size_t> index;
    // The division folds a server's UDP and TCP networks into one index: 10.8.79.x and 10.8.80.x
    // both give 1. The lower bound keeps the unsigned subtraction from wrapping.
    if ((address >> 16) == ((10u << 8) | 8u) && third >= 77) index = (third - 77) / 2;
    if ((address >> 16) == ((10u << 8) | 231u) && third >= 80) index = third - 80;
    // An address beyond the listed servers is passed over and the search goes on; with no servers
    // given, nothing can match.
    if (index && *index < servers) found = index;
  }
  ::freeifaddrs(list);
  return found;
}

}  // namespace

// The answers of the endpoints: scripted ones first, path by path, then
// what the account gives. Asked on the server's own thread.
class ProviderRig::Answers {
 public:
  Answers(ProviderRig::Account account, std::vector<std::string> vpnServers, std::vector<std::string> names)
      : account_(std::move(account)), vpnServers_(std::move(vpnServers)), names_(std::move(names)) {}

  void script(const std::string& path, ScriptedResponse response) {
    std::lock_guard lock(mutex_);
    scripted_[path].push_back(std::move(response));
  }
  void setPlan(std::string plan) {
    std::lock_guard lock(mutex_);
    account_.plan = std::move(plan);
  }

  // Takes the lock for callers outside `answer`, which already holds it when it reaches
  // `customer`.
  json customerRecord() {
    std::lock_guard lock(mutex_);
    return customer();
  }

  // The lock is held until the response is built, so a plan change falls wholly before or after
  // it. The mutex is not recursive: nothing called from here may use the public methods of this
  // class.
  ScriptedResponse answer(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    const auto path = pathOf(request.target);
    // A queue that has run dry stays in the map, hence the test for emptiness; from then on the
    // path gets the account's answer again.
    if (auto queued = scripted_.find(path); queued != scripted_.end() && !queued->second.empty()) {
      auto response = std::move(queued->second.front());
      queued->second.pop_front();
      return response;
    }
    return accountAnswer(path, request);
  }

 private:
  // Reads the account without locking; the caller holds the mutex. Any plan that starts with
  // "premium" gives account type 3, any other gives 1.
  json record() const {
    return {{"username", "account-7"},
            {"account_type", account_.plan.starts_with("premium") ? 3 : 1},
            {"access_expire_epoch", 1900000000},
            {"sub_end_epoch", 2000000000},
            {"access_token", account_.accessToken},
            {"refresh_token", account_.refreshToken}};
  }
  // Needs the mutex held, as `record` does. The plan's prefix decides the dependent fields
  // together: "premium_monthly" gives group "premium" and zero traffic figures, "free" gives group
  // "free" with 300 of 500 MB left.
  json customer() const {
    const bool premium = account_.plan.starts_with("premium");
    return {{"sku", account_.plan},
            {"email", account_.email},
            {"end_date", "2030-01-01T00:00:00Z"},
            {"username", "account-7"},
            {"is_premium", premium},
            {"start_date", "2026-01-01T00:00:00Z"},
            {"server_group", premium ? "premium" : "free"},
            {"traffic_left_mb", premium ? 0 : 300},
            {"traffic_total_mb", premium ? 0 : 500},
            {"speed_limit_mbps", premium ? -1 : 2},
            {"active_vpn", true}};
  }
  bool bearerIsTheAccounts(const RecordedRequest& request) const {
    return request.header("authorization") == "Bearer " + account_.accessToken;
  }
  static ScriptedResponse refused(int status, int code, const std::string& reason) {
    return jsonAnswer({{"code", code}, {"reason", reason}}, status);
  }

  // Runs under the lock taken by `answer`. Paths are compared whole, so the trailing slash of the
  // customer data path counts; only telemetry is matched by prefix.
  ScriptedResponse accountAnswer(const std::string& path, const RecordedRequest& request) const {
    if (path == "/v1/login") {
      // Parsing without exceptions turns a malformed body into a discarded value, which is no
      // object and so ends in the 401 below.
      const auto body = json::parse(request.body, nullptr, false);
      if (body.is_object() && body.value("username", "") == account_.email &&
          body.value("password", "") == account_.password) {
        return jsonAnswer(record());
      }
      return refused(401, 1, "Wrong email or password");
    }
    // The tokens handed out here are the account's unchanged ones, so a refreshed session still
    // passes the bearer check.
    if (path == "/v3/refresh") return jsonAnswer(record());
    // The free account is made and its sign-in link mailed: the answer says only that.
    if (path == "/v1/create_freemium") return jsonAnswer({{"success", true}});
    if (path == "/v1/get_customer_data/") {
      if (!bearerIsTheAccounts(request)) return refused(401, 2, "Unauthorized");
      return jsonAnswer({{"data", customer()}});
    }
    if (path == "/v1/servers") return jsonAnswer({{"servers", catalogue(vpnServers_, names_)}, {"geodata", geolocation()}});
    if (path == "/v1/protocols") return jsonAnswer({{"protocols", protocols(false)}});
    if (path == "/v1/ipgeo") {
      // Seen through a tunnel, the user is where its server is.
      if (const auto index = tunnelledServer(vpnServers_.size())) {
        auto located = geolocation();
        // The index is valid for both lists, because the catalogue puts the given servers first
        // and in the same order.
        located["ip"] = vpnServers_[*index];
        located["city"] = catalogue(vpnServers_, names_)[*index]["city"];
        located["country"] = catalogue(vpnServers_, names_)[*index]["country"];
        return jsonAnswer(located);
      }
      return jsonAnswer(geolocation());
    }
    if (path == "/apps/osx/appcast.xml") {
      return {.headers = {{"Content-Type", "application/xml"}},
              .body = R"(<?xml version="1.0"?><rss version="2.0"><channel><title>Vessora</title></channel></rss>)"};
    }
    // Crash reports and analytics are taken and dropped.
    if (path.starts_with("/telemetry/")) return jsonAnswer(json::object());
    return {.status = 404};
  }

  // Guards the account and the scripted queues, which the test's thread changes while the server's
  // thread reads them. The two server lists are const and need no guard.
  std::mutex mutex_;
  ProviderRig::Account account_;
  const std::vector<std::string> vpnServers_;
  const std::vector<std::string> names_;
  std::map<std::string, std::deque<ScriptedResponse>> scripted_;
};

ProviderRig::ProviderRig(Options options)
    : options_(std::move(options)),
      answers_(std::make_shared<Answers>(options_.account, options_.vpnServers, options_.vpnServerNames)),
      api_(options_.api ? HttpsTestServer(*options_.api) : HttpsTestServer()) {
  // The handler shares ownership of the answers instead of capturing the rig, so they live as long
  // as the handler does.
  api_.setHandler([answers = answers_](const RecordedRequest& request) { return answers->answer(request); });
  if (options_.push && !FayePeer::unavailable()) {
    push_ = std::make_unique<FayePeer>();
    // Port 0 means the push server did not start; dropping it makes `push` return null and leaves
    // the push section out of the settings.
    if (push_->port() == 0) push_.reset();
  }
}

// Defaulted here, where FayePeer is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
ProviderRig::~ProviderRig() = default;

std::optional<std::string> ProviderRig::unavailable() { return FayePeer::unavailable(); }

void ProviderRig::script(const std::string& path, ScriptedResponse response) {
  answers_->script(path, std::move(response));
}

// Entries take effect as they are read, so a false return leaves the plan and any answers before
// the bad entry in place. A missing file parses to a discarded value and gives false with nothing
// changed.
bool ProviderRig::loadScenario(const std::filesystem::path& file) {
  std::ifstream in(file);
  const auto scenario = json::parse(in, nullptr, false);
  if (!scenario.is_object()) return false;
  if (scenario.contains("plan")) {
    if (!scenario["plan"].is_string()) return false;
    // The plan is kept in two places: `account` reads the options, the endpoints read the copy in
    // the answers. Both must change together.
    options_.account.plan = scenario["plan"].get<std::string>();
    answers_->setPlan(options_.account.plan);
  }
  const auto answers = scenario.value("answers", json::object());
  if (!answers.is_object()) return false;
  for (const auto& [path, list] : answers.items()) {
    if (!list.is_array()) return false;
    for (const auto& item : list) {
      if (!item.is_object()) return false;
      ScriptedResponse response{.status = item.value("status", 200)};
      const auto body = item.value("body", json());
      // Text is sent as it stands, without a content type, which lets a scenario send broken JSON;
      // an absent or null body stays empty.
      if (body.is_string()) {
        response.body = body.get<std::string>();
      } else if (!body.is_null()) {
        // This replaces the whole response, so the delay and the drop flag have to be set after
        // it.
        response = jsonAnswer(body, response.status);
      }
      response.delay = std::chrono::milliseconds(item.value("delayMs", 0));
      response.dropConnection = item.value("drop", false);
      script(path, std::move(response));
    }
  }
  return true;
}

std::string ProviderRig::settings(const std::string& extraSections) const {
  const auto base = "https://" + api_.host();
  json settings = {
      {"api", {{"productionHosts", {api_.host()}}, {"developmentHosts", {api_.host()}}, {"caFile", api_.caFile()}}},
      {"update", {{"webHost", api_.host()}, {"caFile", api_.caFile()}, {"checkIntervalSeconds", 0}}},
      // Reports and events go to the rig, which drops them; what waits to
      // be sent stays in the application's queues for a scenario to read.
      {"crashReports", {{"dsn", "https://0123456789abcdef0123456789abcdef@" + api_.host() + "/7"}}},
      {"analytics", {{"collectorEndpoint", base + "/telemetry/analytics"}}},
  };
  if (push_) settings["push"] = {{"endpoint", push_->endpoint()}, {"caFile", FayePeer::caFile()}};
  const auto extra = json::parse(extraSections, nullptr, false);
  // A merge patch joins objects key by key, replaces arrays whole and removes a key given as null:
  // {"update": {"checkIntervalSeconds": 5}} keeps the web host, {"push": null} removes the push
  // section. Text that is no JSON object is ignored.
  if (extra.is_object()) settings.merge_patch(extra);
  return settings.dump(2);
}

std::vector<std::string> ProviderRig::requestedPaths() const {
  std::vector<std::string> paths;
  for (const auto& request : api_.requests()) paths.push_back(pathOf(request.target));
  return paths;
}

// The rig keeps ownership, so the pointer must not outlive it.
FayePeer* ProviderRig::push() const { return push_.get(); }

std::string ProviderRig::customerRecord() const { return answers_->customerRecord().dump(); }

// Encrypts "email:password" and writes the initialization vector and the ciphertext as one
// URL-friendly text.
std::string ProviderRig::signInLink() const {
  const auto& account = options_.account;
  const std::string plaintext = account.email + ":" + account.password;
  // The key the application derives from the API key of its settings,
  // which the rig leaves at its default.
  const std::string apiKey = ApiSettings().apiKey;
  // A fixed vector makes the link the same each time for the same account.
  const Data iv(16, 0x5a);
  // The SHA-256 digest of the API key supplies the 32 bytes that an AES-256 key needs.
  const auto encrypted = aes256CBCCrypt(Data(plaintext.begin(), plaintext.end()), crypto::Operation::encrypt,
                                        sha256Digest(Data(apiKey.begin(), apiKey.end())), iv);
  // The vector travels in front of the ciphertext, since decryption needs it.
  Data bytes = iv;
  bytes.insert(bytes.end(), encrypted->begin(), encrypted->end());
  // Base64 of the URL alphabet behind five characters the parser skips.
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string link = "vessoravpn://auth?rigx0";
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Packs up to three bytes into 24 bits and cuts them into four groups of six. The first three
    // bytes, all 0x5a, give 22, 37, 41 and 26, which is "Wlpa".
    std::uint32_t bits = static_cast<std::uint32_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) bits |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) bits |= bytes[i + 2];
    link += kAlphabet[(bits >> 18) & 63];
    link += kAlphabet[(bits >> 12) & 63];
    // Padding is written percent-encoded because it stands in a URL query. With 64 bytes, 21
    // groups are full and one byte is left, so the link ends in two "%3D".
    link += i + 1 < bytes.size() ? std::string(1, kAlphabet[(bits >> 6) & 63]) : "%3D";
    link += i + 2 < bytes.size() ? std::string(1, kAlphabet[bits & 63]) : "%3D";
  }
  return link;
}


}  // namespace vessora::testing
