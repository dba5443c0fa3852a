#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/tools/spawned_program.h"

namespace vessora::testing {

class NetworkNamespace;

// An IKEv2 server for the tests: an IKE daemon of its own in a network
// namespace the test made, with a certificate made for the run under a
// given authority, EAP-MSCHAPv2 logins that need only the password, an address pool for its clients
// and an address inside the tunnel that answers pings. Given the server
// addresses it answers on, each gets a pool of its own, 10.231.(80 + i).0/24,
// so a peer can tell by a client's address which server its tunnel reaches.
class IKEv2Responder {
 public:
  static constexpr const char* kInsideAddress = "10.231.79.1";
  static constexpr const char* kDaemon = "/usr/sbin/charon-systemd";

  // Why it cannot run here; empty when it can.
  static std::string unavailableReason();

  struct Options {
    // The name its certificate carries, which clients expect.
    std::string identifier;
    // Every account name is accepted with this password.
    std::string password;
    // The authority that signs its certificate.
    std::filesystem::path caCertificate;
    std::filesystem::path caKey;
    // Empty: one pool, 10.231.80.0/24, whichever address a client reaches.
    std::vector<std::string> serverAddresses;
  };

  IKEv2Responder(const std::filesystem::path& folder, const NetworkNamespace& server, Options options);
  ~IKEv2Responder();
  IKEv2Responder(const IKEv2Responder&) = delete;
  IKEv2Responder& operator=(const IKEv2Responder&) = delete;

  // True once it listens with its accounts loaded.
  bool ready() const { return ready_; }
  // Ends it outright, as a server that dies; `restart` brings it back.
  bool kill();
  bool restart();
  // What it logged.
  std::string log() const;

 private:
  void makeCertificate();
  void writeConfiguration();
  bool start();

  std::filesystem::path folder_;
  const NetworkNamespace& server_;
  Options options_;
  std::unique_ptr<SpawnedProgram> daemon_;
  bool ready_ = false;
};

}  // namespace vessora::testing
