/*
 * Turns a helper's command line and JSON file into one settings value, starting from the defaults
 * and overwriting only the keys the file holds. The command line picks the file, loading reads and
 * checks it, and a failure comes back as an error instead of half-filled settings. Tool paths are
 * reached by name through a single lookup, which both the loader and the read-only accessor use.
 * Rule folders stay as written until a user is known, because their home part differs from one
 * user to the next.
 */
#include "helpers/daemon/helper_settings.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/base/file_contents.h"
#include "platform/coding/json_tree.h"

namespace vessora::helpers {

using nlohmann::json;

std::string describe(SettingsError error) {
  return error == SettingsError::unreadable ? "settings file cannot be read" : "settings file is malformed";
}

// The pointer leads into this table, so writing through it changes the table and it must not
// outlive it. Null means the name is unknown.
std::string* ToolTable::field(std::string_view name) {
  for (auto [key, slot] : {std::pair{"sudo", &sudo}, {"pfctl", &pfctl}, {"networksetup", &networksetup},
                           {"dscacheutil", &dscacheutil}, {"killall", &killall}, {"ifconfig", &ifconfig},
                           {"launchctl", &launchctl}, {"systemctl", &systemctl},
                           {"rm", &rm}}) {
    if (name == key) return slot;
  }
  return nullptr;
}

std::optional<std::string> ToolTable::path(std::string_view name) const {
  // The lookup hands out a writable pointer and so is not const; a copy lets this const method
  // share its list of names.
  ToolTable copy = *this;
  const std::string* slot = copy.field(name);
  if (slot == nullptr) return std::nullopt;
  return *slot;
}

Result<HelperSettings> HelperSettings::load(const std::filesystem::path& file) {
  const auto text = fileContents(file);
  if (!text) return SettingsError::unreadable;
  auto parsed = coding::parseJSON(*text);
  if (parsed.isFailure() || !parsed->is_object()) return SettingsError::malformed;
  json j = std::move(parsed).value();
  HelperSettings settings;
  // A value of the wrong type makes `get` throw, which ends below as malformed; the partly filled
  // settings are dropped with it.
  try {
    if (j.contains("socketRoot")) settings.socketRoot = j["socketRoot"].get<std::string>();
    if (j.contains("systemRoot")) settings.systemRoot = j["systemRoot"].get<std::string>();
    if (j.contains("application")) settings.application = j["application"].get<std::string>();
    if (j.contains("allowedUser")) {
      if (!j["allowedUser"].is_number_unsigned()) return SettingsError::malformed;
      settings.allowedUser = j["allowedUser"].get<uid_t>();
    }
    if (j.contains("allowedGroup")) settings.allowedGroup = j["allowedGroup"].get<std::string>();
    if (j.contains("openvpn")) settings.openVPNProgram = j["openvpn"].get<std::string>();
    if (j.contains("rulesFolders")) settings.rulesFolders = j["rulesFolders"].get<std::vector<std::string>>();
    if (j.contains("copyFolder")) settings.copyFolder = j["copyFolder"].get<std::string>();
    if (j.contains("ikeDaemon")) settings.ikeDaemon = j["ikeDaemon"].get<std::string>();
    if (j.contains("trustStore")) settings.trustStore = j["trustStore"].get<std::string>();
    if (j.contains("serviceManager")) settings.serviceManager = j["serviceManager"].get<std::string>();
    if (j.contains("systemVersion")) {
      const auto version = j["systemVersion"].get<std::vector<int>>();
      // [15, 2] gives 15.2.0 and [13] gives 13.0.0; an empty list keeps the default major, 14.
      if (version.size() > 0) settings.systemVersion.major = version[0];
      settings.systemVersion.minor = version.size() > 1 ? version[1] : 0;
      settings.systemVersion.patch = version.size() > 2 ? version[2] : 0;
    }
    if (j.contains("tools")) {
      for (const auto& [name, path] : j["tools"].items()) {
        std::string* slot = settings.tools.field(name);
        // An unknown tool name refuses the whole file, so a misspelt one cannot quietly leave a
        // default path in use.
        if (slot == nullptr) return SettingsError::malformed;
        *slot = path.get<std::string>();
      }
    }
  } catch (const json::exception&) {
    return SettingsError::malformed;
  }
  return settings;
}

Result<HelperSettings> HelperSettings::fromArguments(int argc, char** argv, const std::filesystem::path& startedIn) {
  for (int i = 1; i + 1 < argc; ++i) {
    // runHelper has already changed to "/", hence the join with the folder it started in. An
    // absolute name replaces that folder in the join.
    if (std::strcmp(argv[i], "--settings") == 0) return load(startedIn / argv[i + 1]);
  }
  return HelperSettings{};
}

std::vector<std::filesystem::path> HelperSettings::rulesFoldersFor(uid_t user) const {
  std::optional<std::filesystem::path> home;
  std::vector<char> buffer(16 * 1024);
  passwd entry{};
  passwd* found = nullptr;
  // The call also returns 0 for a user with no entry, so `found` must be checked as well. The home
  // is copied out because the entry points into the buffer.
  if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    home = found->pw_dir;
  }
  std::vector<std::filesystem::path> folders;
  for (const std::string& folder : rulesFolders) {
    if (folder.rfind("~/", 0) == 0) {
      // With home /home/jo, "~/.cache/VessoraVPN" becomes /home/jo/.cache/VessoraVPN. Without a
      // known home the folder is left out, not passed on with a literal "~".
      if (home) folders.push_back(*home / folder.substr(2));
    } else {
      folders.push_back(folder);
    }
  }
  return folders;
}

}  // namespace vessora::helpers
