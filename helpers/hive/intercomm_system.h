/*
 * Declares the object that answers system and DNS requests for one connection. It refers to the
 * client's console without owning it and keeps its own environment, which supplies the tool paths,
 * time limit and system version the requests use. Replies go through the completion passed with
 * each request, and failures show up as false, an empty string or a missing entry.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/hive/hive_environment.h"
#include "intercomm/intercomm_system_type.h"

namespace vessora {

// A forward declaration is enough for the weak pointer below; code that calls the console needs
// the full type.
class HiveIntercommConsole;

// The system and DNS part of a connection. Requests run their tools one
// after another and reply when the last has ended.
class IntercommSystem final : public IntercommSystemType {
 public:
  IntercommSystem(std::weak_ptr<HiveIntercommConsole> client, HiveEnvironment environment)
      : client_(std::move(client)), environment_(std::move(environment)) {}

  // Replies false whatever versions are passed.
  void updateRequiredWithShort(std::string shortVersion, std::string bundleVersion,
                               std::function<void(bool)> completion) override;
  void versionWithCompletion(std::function<void(std::string, std::string)> completion) override;
  void pingWithCompletion(std::function<void()> completion) override;
  void ifconfigWithCompletion(std::function<void(std::string)> completion) override;
  void hardwarePortsWithCompletion(std::function<void(std::vector<HardwarePort>)> completion) override;
  void resolveDNSWithName(std::string name, std::function<void(std::string)> completion) override;
  void flushDNSWithCompletion(std::function<void(bool)> completion) override;
  // A service missing from the reply was refused or its query failed; an empty list means it has
  // no servers set.
  void currentDNSWithHardware(std::vector<std::string> hardware, std::function<void(DNSServers)> completion) override;
  void changeDNSWithServers(std::vector<std::string> servers, std::string hardware,
                            std::function<void(bool)> completion) override;
  void removeUninstallerWithCompletion(std::function<void()> completion) override;

  static std::vector<HardwarePort> extractHardwarePorts(const std::string& text);
  static std::optional<std::string> extractIp(std::string_view domain, std::string_view text);
  // The flush command lines for a system version; empty when none applies.
  static std::vector<std::string> flushCommands(const helpers::SystemVersion& version);

 private:
  void console(const std::string& message) const;

  // Weak, so this object does not keep the console alive; it has to be locked for each use.
  std::weak_ptr<HiveIntercommConsole> client_;
  HiveEnvironment environment_;
};

}  // namespace vessora
