#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/temp_folder.h"
#include "testing/tools/spawned_program.h"

namespace vessora::testing {

class IKEv2Responder;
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

  struct Options {
    // One UDP and one TCP server listen on each address, their
    // certificate's name being the address.
    std::vector<std::string> serverAddresses = {kServerAddress};
    int udpPort = 1194;
    int tcpPort = 1194;
    std::string password = kPassword;
    // Seconds between the pings a server asks of its clients, which
    // restart after five missed ones; 0: no pings.
    int keepaliveSeconds = 0;
    // The client's end of the cable stays in the namespace this process
    // runs in (a world of the test's own) instead of a namespace the rig
    // makes; the sudo and killall stand-ins then have nothing to do.
    bool clientHere = false;
    // When set, an IKEv2 server with this name in its certificate answers
    // on every server address too, with the same account.
    std::string ikev2Identifier;
  };

  explicit OpenVPNRig(const std::filesystem::path& folder);
  OpenVPNRig(const std::filesystem::path& folder, Options options);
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
  // Starts the IKE daemon inside the client namespace: a stand-in for the
  // hive's own, so its tunnel dials from there.
  const std::filesystem::path& clientIKEDaemon() const { return clientIKEDaemon_; }
  // The IKEv2 server, when the options asked for one.
  IKEv2Responder* ikev2() const { return ikev2_.get(); }
  // Processes running in the client namespace.
  std::vector<int> clientProcesses() const;
  bool namespacesExist() const;

  // The client's end of the cable.
  const std::string& clientInterface() const { return clientEnd_; }
  // Ends both servers of `address` outright, as a server that dies;
  // restartServers brings them back. False when they were not running or
  // did not come up.
  bool killServers(const std::string& address);
  bool restartServers(const std::string& address);

 private:
  void makePKI();
  void makeNetwork();
  void writeScripts();
  void startServers();
  bool startServersOf(const std::string& address);
  void removeAll();

  std::filesystem::path folder_;
  Options options_;
  std::string clientEnd_;
  std::unique_ptr<NetworkNamespace> server_;
  std::unique_ptr<NetworkNamespace> client_;
  std::filesystem::path clientSudo_;
  std::filesystem::path clientKillall_;
  std::filesystem::path clientIKEDaemon_;
  std::unique_ptr<IKEv2Responder> ikev2_;
  // By address, UDP first.
  std::map<std::string, std::vector<std::unique_ptr<SpawnedProgram>>> servers_;
  bool ready_ = false;
};

}  // namespace vessora::testing
