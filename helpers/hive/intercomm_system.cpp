/*
 * Answers a client's requests about versions, network interfaces and DNS settings, mostly by
 * running command-line tools and parsing the text they print. Host names, service names and server
 * addresses from the caller are checked first, and one that fails its check never becomes a tool
 * argument. Each request calls its completion exactly once, before the method returns. The parsing
 * and the choice of flush commands sit in static functions that depend only on their arguments, so
 * they can be exercised without running a tool.
 */
#include "helpers/hive/intercomm_system.h"

#include <algorithm>
#include <regex>

#include "helpers/daemon/embedded_info.h"
#include "helpers/daemon/helper_removal.h"
#include "helpers/hive/hive_intercomm_console.h"
#include "helpers/hive/input_checks.h"
#include "helpers/hive/tool_runs.h"
#include "intercomm/intercomm_services.h"
#include "platform/system/command_runner.h"

namespace vessora {
namespace {

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

}  // namespace

void IntercommSystem::console(const std::string& message) const {
  // The client may already be gone; the message is then dropped and the request carries on.
  if (auto client = client_.lock()) client->console(message);
}

void IntercommSystem::updateRequiredWithShort(std::string, std::string, std::function<void(bool)> completion) {
  completion(false);
}

void IntercommSystem::versionWithCompletion(std::function<void(std::string, std::string)> completion) {
  // Each key falls back on its own, so a list that holds only one of the two still reports that
  // one.
  completion(helpers::plistString(environment_.infoPlist, "CFBundleShortVersionString").value_or("1.0"),
             helpers::plistString(environment_.infoPlist, "CFBundleVersion").value_or("1"));
}

void IntercommSystem::pingWithCompletion(std::function<void()> completion) { completion(); }

void IntercommSystem::ifconfigWithCompletion(std::function<void(std::string)> completion) {
  // The exit status is not looked at: whatever was printed is the reply, even when the tool
  // failed.
  completion(system::runCommand(environment_.tools.ifconfig, {}, environment_.toolTimeLimit).output);
}

void IntercommSystem::hardwarePortsWithCompletion(std::function<void(std::vector<HardwarePort>)> completion) {
  const auto result =
      system::runCommand(environment_.tools.networksetup, {"-listnetworkserviceorder"}, environment_.toolTimeLimit);
  console("hardwarePorts stdout: " + result.output);
  completion(extractHardwarePorts(result.output));
}

// The listing is cut at blank lines and each block gives at most one port. "(2) Wi-Fi\n(Hardware
// Port: Wi-Fi, Device: en0)" gives Wi-Fi with en0. A block numbered "(*)" does not match because
// digits are required, nor does one whose service or port name contains a space.
std::vector<HardwarePort> IntercommSystem::extractHardwarePorts(const std::string& text) {
  // Names such as "Wi-Fi" carry a hyphen.
  static const std::regex pattern(R"((\([\d]+\)) ([\w-]+)\n\(Hardware Port: ([\w-]+), Device: ([\w-]+)\))");
  std::vector<HardwarePort> ports;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find("\n\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string block = text.substr(start, end - start);
    std::smatch match;
    // Groups 3 and 4 are the hardware port and the device; the service name in group 2 is matched
    // but not kept.
    if (std::regex_search(block, match, pattern) && match.size() >= 5 && match.length(3) > 0 && match.length(4) > 0) {
      HardwarePort port(match.str(3), match.str(4));
      if (port.isValid()) ports.push_back(port);
    }
    // Steps over both newlines of the blank line. After the last block `end` is the text size, so
    // this passes it and ends the loop.
    start = end + 2;
  }
  return ports;
}

void IntercommSystem::resolveDNSWithName(std::string name, std::function<void(std::string)> completion) {
  // A name beginning with a hyphen could be read by the tool as an option, so the check has to
  // come before the arguments are built.
  if (!hive::isHostName(name)) return completion("");
  const auto result = system::runCommand(environment_.tools.dscacheutil, {"-q", "host", "-a", "name", name},
                                         environment_.toolTimeLimit);
  completion(extractIp(name, result.output).value_or(""));
}

std::optional<std::string> IntercommSystem::extractIp(std::string_view domain, std::string_view text) {
  const auto lines = split(text, '\n');
  const bool mentionsDomain =
      std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(domain) != std::string::npos; });
  if (!mentionsDomain) return std::nullopt;
  for (const std::string& line : lines) {
    if (line.find("ip_address") == std::string::npos) continue;
    const auto pieces = split(line, ' ');
    if (pieces.size() >= 2) return pieces[1];
    // An address line without a value ends the search; later ones are not tried.
    return std::nullopt;
  }
  return std::nullopt;
}

std::vector<std::string> IntercommSystem::flushCommands(const helpers::SystemVersion& version) {
  // The version still decides whether there is a cache to flush. Here there
  // is no mDNSResponder to signal, and a step that always fails would make
  // every flush fail: our dscacheutil empties whichever resolver cache runs.
  static const std::vector<std::string> kFlush = {"dscacheutil -flushcache"};
  // Every release after 10.x flushes the way the latest 10.x releases did.
  if (version.major > 10) return kFlush;
  if (version.major < 10) return {};
  // Within 10.x the threshold is 10.10.4: 10.10.4 and 10.11.0 flush, 10.10.3 and 10.9.5 do not.
  if (version.minor >= 11 || (version.minor == 10 && version.patch >= 4)) return kFlush;
  return {};
}

void IntercommSystem::flushDNSWithCompletion(std::function<void(bool)> completion) {
  const auto commands = flushCommands(environment_.systemVersion);
  // No command for this version means nothing was flushed, so the reply is false rather than an
  // empty success.
  if (commands.empty()) return completion(false);
  for (const std::string& line : commands) {
    auto arguments = split(line, ' ');
    // The lookup is dereferenced unchecked, so the first word of each line in `flushCommands` must
    // be a tool name that `path` knows.
    const std::string tool = *environment_.tools.path(arguments[0]);
    arguments.erase(arguments.begin());
    const auto result = environment_.runAsRoot(tool, std::move(arguments));
    // The first failing command ends the flush. Error output is passed to the console only for a
    // command that succeeded.
    if (result.failed()) return completion(false);
    if (!result.error.empty()) console("flushDNS stderror: " + result.error);
  }
  completion(true);
}

void IntercommSystem::currentDNSWithHardware(std::vector<std::string> hardware,
                                             std::function<void(DNSServers)> completion) {
  // `asked` and `runs` grow in step, so results[i] belongs to asked[i] even when refused names
  // were skipped.
  std::vector<std::string> asked;
  std::vector<std::vector<std::string>> runs;
  for (const std::string& service : hardware) {
    if (!hive::isPlainArgument(service)) continue;
    asked.push_back(service);
    runs.push_back({"-getdnsservers", service});
  }
  // Reading changes nothing: the services are read together.
  const auto results = hive::runTogether(environment_.tools.networksetup, runs, environment_.toolTimeLimit);
  DNSServers servers;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    const auto& result = results[i];
    // A failed service is left out of the map, which keeps it distinct from one that answered with
    // no servers and maps to an empty list.
    if (result.failed()) continue;
    servers[asked[i]] = result.output.find("aren't any DNS") != std::string::npos ? std::vector<std::string>{}
                                                                                  : split(result.output, '\n');
  }
  completion(std::move(servers));
}

void IntercommSystem::changeDNSWithServers(std::vector<std::string> servers, std::string hardware,
                                           std::function<void(bool)> completion) {
  // `all_of` holds for an empty list, so a request without servers passes and runs the tool with
  // the service name alone.
  if (!hive::isPlainArgument(hardware) || !std::all_of(servers.begin(), servers.end(), hive::isDNSServer)) {
    return completion(false);
  }
  std::vector<std::string> arguments = {"-setdnsservers", hardware};
  arguments.insert(arguments.end(), servers.begin(), servers.end());
  completion(!system::runCommand(environment_.tools.networksetup, arguments, environment_.toolTimeLimit).failed());
}

void IntercommSystem::removeUninstallerWithCompletion(std::function<void()> completion) {
  // The reply carries no result, so the caller learns that the removal has been gone through, not
  // whether its steps succeeded.
  helpers::removeInstalledHelper(environment_.tools, intercomm::kUninstallerServiceName, environment_.installed);
  completion();
}

}  // namespace vessora
