#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/temp_folder.h"
#include "testing/tools/spawned_program.h"

namespace vessora::testing {

class NetworkNamespace;

// Two throw-away network namespaces joined by a veth pair: OpenVPN servers
// (UDP and TCP, one certificate authority made for the run, a password
// check) in one, the client's OpenVPN in the other. Only what it creates is
// touched, and everything goes when the rig goes, also after a failure.
class OpenVPNRig {
 public:
  static constexpr const char* kServerAddress = "10.231.77.1";
  static constexpr const char* kUser = "tester";
  static constexpr const char* kPassword = "right-password";

  // Why the rig cannot run here; empty when it can.
  static std::string unavailableReason();

  explicit OpenVPNRig(const std::filesystem::path& folder);
  ~OpenVPNRig();
  OpenVPNRig(const OpenVPNRig&) = delete;
  OpenVPNRig& operator=(const OpenVPNRig&) = delete;

  // True once both servers are listening.
  bool ready() const { return ready_; }
  const std::string& clientNamespace() const;
  // The certificate authority's PEM text, as a deployment would configure it.
  std::string caCertificate() const;
  // Runs a program inside the client namespace: a stand-in for the hive's
  // sudo, so the hive's OpenVPN dials from there.
  const std::filesystem::path& clientSudo() const { return clientSudo_; }
  // Ends every process of the client namespace: a stand-in for the hive's
  // killall, which must not reach the servers or anything else on the host.
  const std::filesystem::path& clientKillall() const { return clientKillall_; }
  // Processes running in the client namespace.
  std::vector<int> clientProcesses() const;
  bool namespacesExist() const;

 private:
  void makePKI();
  void makeNetwork();
  void writeScripts();
  void startServers();
  void removeAll();

  std::filesystem::path folder_;
  std::unique_ptr<NetworkNamespace> server_;
  std::unique_ptr<NetworkNamespace> client_;
  std::filesystem::path clientSudo_;
  std::filesystem::path clientKillall_;
  std::vector<std::unique_ptr<SpawnedProgram>> servers_;
  bool ready_ = false;
};

}  // namespace vessora::testing
