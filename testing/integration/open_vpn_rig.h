#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/temp_folder.h"
#include "testing/tools/spawned_program.h"

namespace vessora::testing {

class IKEv2Responder;
class NameServer;
class NetworkNamespace;

// Two throw-away network namespaces joined by a veth pair: OpenVPN servers
// (UDP and TCP, one certificate authority made for the run, a password
// check) in one, the client's OpenVPN in the other. Only what it creates is
// touched, and everything goes when the rig goes, also after a failure.
class OpenVPNRig {
 public:
  static constexpr const char* kServerAddress = "10.231.77.1";
  // The servers' side's end of the cable: with Options::defaultRoute, the
  // client's router.
  static constexpr const char* kRouterAddress = "10.231.77.1";
  static constexpr const char* kUser = "tester";
  static constexpr const char* kPassword = "right-password";

  // Why the rig cannot run here; empty when it can.
  static std::string unavailableReason();

  struct Options {
    // One UDP and one TCP server listen on each address, their
    // certificate's name being the address, or its name in `serverNames`.
    std::vector<std::string> serverAddresses = {kServerAddress};
    std::map<std::string, std::string> serverNames;
    int udpPort = 1194;
    int tcpPort = 1194;
    // Further ports every address answers on over both transports, as a
    // provider's servers do behind a port forward: a UDP one reaches the
    // address's UDP server, a TCP one its TCP server.
    std::vector<int> forwardedPorts;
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
    // As a person's machine has it (with clientHere): the client's default
    // route goes over the cable to the router at kRouterAddress, and the
    // servers ask their clients to send everything through the tunnel, as a
    // provider's do. What lies on the servers' side only for tunnels (their
    // far ends, `tunnelNameServers`) is not answered from the cable.
    bool defaultRoute = false;
    // Further hosts of the servers' side, name and address (the provider's
    // API): the address is put there, the name server names it.
    std::vector<std::pair<std::string, std::string>> hosts;
    // A name server for the servers' names and `hosts` answers on these
    // addresses from the cable (the resolvers the client is configured
    // with), and on `tunnelNameServers` only through a tunnel (those a kill
    // switch pins). Neither: no name server.
    std::vector<std::string> nameServers;
    std::vector<std::string> tunnelNameServers;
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
  // The servers' namespace, where a test may open sockets of the hosts.
  const NetworkNamespace& serverNamespace() const { return *server_; }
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
  void makeHosts(const std::string& serverEnd);
  bool forwardPorts();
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
  std::unique_ptr<NameServer> names_;
  // By address, UDP first.
  std::map<std::string, std::vector<std::unique_ptr<SpawnedProgram>>> servers_;
  bool ready_ = false;
};

}  // namespace vessora::testing
