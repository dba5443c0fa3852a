/*
 * Declares the hive's version, network and DNS requests as abstract calls that return nothing and
 * hand their result to a callback. The link's interface test expects the selectors in the order
 * used here, so moving, renaming or adding a method has to be matched there.
 */
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "intercomm/hardware_port.h"

namespace vessora {

// System and DNS requests of the hive. Every method ends with its reply block.
class IntercommSystemType {
 public:
  using DNSServers = std::map<std::string, std::vector<std::string>>;

  virtual ~IntercommSystemType() = default;

  virtual void updateRequiredWithShort(std::string shortVersion, std::string bundleVersion,
                                       std::function<void(bool)> completion) = 0;
  virtual void versionWithCompletion(std::function<void(std::string shortVersion, std::string bundleVersion)> completion) = 0;
  virtual void pingWithCompletion(std::function<void()> completion) = 0;
  virtual void ifconfigWithCompletion(std::function<void(std::string listing)> completion) = 0;
  virtual void hardwarePortsWithCompletion(std::function<void(std::vector<HardwarePort>)> completion) = 0;
  virtual void resolveDNSWithName(std::string name, std::function<void(std::string address)> completion) = 0;
  virtual void flushDNSWithCompletion(std::function<void(bool)> completion) = 0;
  // The reply is keyed by hardware name. A port without servers can appear with an empty list, so
  // test the list as well as the key.
  virtual void currentDNSWithHardware(std::vector<std::string> hardware, std::function<void(DNSServers)> completion) = 0;
  // The server list may be empty and still make a valid request.
  virtual void changeDNSWithServers(std::vector<std::string> servers, std::string hardware,
                                    std::function<void(bool)> completion) = 0;
  virtual void removeUninstallerWithCompletion(std::function<void()> completion) = 0;
};

}  // namespace vessora
