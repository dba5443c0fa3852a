#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/https_test_server.h"

namespace vessora::testing {

class FayePeer;

// The provider's side of the product on this machine: its REST endpoints
// over HTTPS with an authority made for the run, the push server, and the
// deployment settings that point the application at both. Answers follow
// the account below unless a scenario scripts others, path by path.
class ProviderRig {
 public:
  // The test account. Its password and token are the canary a scenario
  // looks for in everything the application leaves behind.
  struct Account {
    std::string email = "tester@vessora.test";
    std::string password = "Canary-Pa55word-7d1f";
    std::string accessToken = "canary-access-token-4e2b9c";
    std::string refreshToken = "canary-refresh-token-81af0d";
    // The customer's plan: "premium_monthly", "free", "overquota".
    std::string plan = "premium_monthly";
  };

  struct Options {
    Account account;
    // Start the push server of testing/faye too.
    bool push = true;
    // Addresses of real OpenVPN servers (answering on every pair of
    // kOpenVPNTransports and kOpenVPNPorts) that the catalogue lists, in its
    // order, in place of its loopback addresses.
    std::vector<std::string> vpnServers;
    // The names the catalogue gives those servers, in the same order, as
    // their certificates carry them; none: their addresses.
    std::vector<std::string> vpnServerNames;
    // The endpoints on a socket that listens already, reached by a host
    // name; none: on a port of 127.0.0.1.
    std::optional<HttpsTestServer::Listening> api;
  };

  // The OpenVPN transports and ports the catalogue lists for every server,
  // each transport on each port, as a provider lists what its client offers.
  static constexpr const char* kOpenVPNTransports[] = {"UDP", "TCP"};
  static constexpr int kOpenVPNPorts[] = {1194, 443, 8080, 8443};

  explicit ProviderRig(Options options);
  ~ProviderRig();
  ProviderRig(const ProviderRig&) = delete;
  ProviderRig& operator=(const ProviderRig&) = delete;

  // Why the rig cannot run here; none when it can.
  static std::optional<std::string> unavailable();

  // Answers `path` (without its query) once with `response`, before the
  // account's own answers; several scripted answers go in order.
  void script(const std::string& path, ScriptedResponse response);
  // Reads a scenario file: {"plan": "free", "answers": {"/v1/login":
  // [{"status": 401, "body": {...} or "text", "delayMs": 2000}]}}. False
  // when it is not such a file.
  bool loadScenario(const std::filesystem::path& file);

  // The deployment settings for the application, with `extraSections` (a
  // JSON object's text) merged in over the rig's own sections.
  std::string settings(const std::string& extraSections = "{}") const;

  const Account& account() const { return options_.account; }
  std::string apiHost() const { return api_.host(); }
  const std::string& caFile() const { return api_.caFile(); }
  std::vector<RecordedRequest> requests() const { return api_.requests(); }
  // Paths asked for so far, in order.
  std::vector<std::string> requestedPaths() const;
  // A sign-in link for the account, as the provider's web page makes one
  // (the account's credentials, encrypted with the key the application
  // derives from its API key).
  std::string signInLink() const;
  // The account's customer record as the endpoints give it (a JSON
  // object's text): the provider's push messages carry it too.
  std::string customerRecord() const;
  // None when the rig runs without push or the push server did not start.
  FayePeer* push() const;

 private:
  class Answers;

  Options options_;
  std::shared_ptr<Answers> answers_;
  HttpsTestServer api_;
  std::unique_ptr<FayePeer> push_;
};

}  // namespace vessora::testing
