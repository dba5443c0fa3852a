#include "platform/system/helper_installer.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/base/descriptor.h"
#include "platform/system/atomic_file.h"
#include "platform/system/authorizer.h"
#include "platform/system/service_supervisor.h"

namespace vessora::system {
namespace {

namespace fs = std::filesystem;

HelperInstallError failure(const std::string& text) { return HelperInstallError{text}; }

std::string xmlEscaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// A word of a unit's command line, quoted as systemd reads it.
std::string unitQuoted(const std::string& word) {
  std::string quoted = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string daemonDescription(const std::string& label, const std::vector<std::string>& arguments) {
  std::string list;
  for (const auto& argument : arguments) list += "\t\t<string>" + xmlEscaped(argument) + "</string>\n";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>Label</key>\n\t<string>" + xmlEscaped(label) + "</string>\n"
         "\t<key>MachServices</key>\n\t<dict>\n\t\t<key>" + xmlEscaped(label) + "</key>\n\t\t<true/>\n\t</dict>\n"
         "\t<key>ProgramArguments</key>\n\t<array>\n" + list + "\t</array>\n</dict>\n</plist>\n";
}

std::string systemdUnit(const std::string& label, const std::vector<std::string>& arguments) {
  std::string command;
  for (const auto& argument : arguments) command += (command.empty() ? "" : " ") + unitQuoted(argument);
  return "[Unit]\nDescription=" + label + "\n\n[Service]\nExecStart=" + command +
         "\nRestart=always\nRestartSec=0.5\n\n[Install]\nWantedBy=multi-user.target\n";
}

// Root's folder, readable by all; made when missing.
Result<Void> systemFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error || !fs::is_directory(fs::symlink_status(folder))) return failure(folder.string() + " cannot be made");
  if (::chmod(folder.c_str(), 0755) != 0) return failure(folder.string() + " cannot be given its mode");
  return Void{};
}

std::optional<std::string> readWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

HelperInstaller::HelperInstaller(Options options, std::shared_ptr<ServiceSupervisor> supervisor)
    : options_(std::move(options)), supervisor_(std::move(supervisor)) {}

fs::path HelperInstaller::executablePath(const std::string& label) const {
  return options_.systemRoot / "Library/PrivilegedHelperTools" / label;
}
fs::path HelperInstaller::descriptionPath(const std::string& label) const {
  return options_.systemRoot / "Library/LaunchDaemons" / (label + ".plist");
}
fs::path HelperInstaller::unitPath(const std::string& label) const {
  return options_.systemRoot / "etc/systemd/system" / (label + ".service");
}
fs::path HelperInstaller::settingsPath() const { return options_.systemRoot / "etc/vessora/helpers.json"; }

Result<HelperVersions> HelperInstaller::install(const std::string& label, const Authorization& authorization) {
  if (authorization.right != kInstallHelperRight) return failure("the authorization does not allow installing helpers");
  if (::geteuid() != 0) return failure("helpers are installed by root only");
  const fs::path source = options_.bundle / "Contents/Library/LaunchServices" / label;
  // The same check the system makes before it blesses a helper: it must say
  // it is the helper asked for.
  const auto versions = readHelperVersions(source);
  if (!versions || versions->identifier != label) return failure(source.string() + " is not the helper " + label);
  const auto image = readWhole(source);
  if (!image) return failure(source.string() + " cannot be read");

  for (const auto& folder : {executablePath(label).parent_path(), descriptionPath(label).parent_path(),
                             unitPath(label).parent_path(), settingsPath().parent_path()}) {
    if (auto made = systemFolder(folder); !made) return made.error();
  }
  if (auto written = writeSettings(); !written) return written.error();
  const std::vector<std::string> arguments = {executablePath(label).string(), "--settings", settingsPath().string()};
  if (!writeFileAtomically(executablePath(label), *image, 0755) ||
      !writeFileAtomically(descriptionPath(label), daemonDescription(label, arguments), 0644) ||
      !writeFileAtomically(unitPath(label), systemdUnit(label, arguments), 0644)) {
    return failure("the files of " + label + " cannot be written");
  }
  if (auto folder = prepareSocketFolder(); !folder) return folder.error();
  auto started = supervisor_->start({label, arguments, descriptionPath(label), label + " ready"});
  if (!started) return failure(label + ": " + started.error().description());
  return *versions;
}

Result<Void> HelperInstaller::writeSettings() const {
  nlohmann::json settings = nlohmann::json::parse(options_.extraSettings, nullptr, false);
  if (!settings.is_object()) return failure("the extra helper settings are not a JSON object");
  settings["socketRoot"] = options_.socketRoot.string();
  settings["application"] = options_.application.string();
  settings["allowedUser"] = options_.allowedUser;
  if (options_.allowedGroup) settings["allowedGroup"] = *options_.allowedGroup;
  settings["systemRoot"] = options_.systemRoot.string();
  if (!writeFileAtomically(settingsPath(), settings.dump(2) + "\n", 0644)) {
    return failure(settingsPath().string() + " cannot be written");
  }
  return Void{};
}

// Only the users allowed to use the VPN may reach the sockets, so the
// helpers' peer checks are not the only gate: the folder is root's with
// mode 0750 and the allowed group; without a group it is 0711 and the
// helpers give each socket to the allowed user alone.
Result<Void> HelperInstaller::prepareSocketFolder() const {
  const fs::path& folder = options_.socketRoot;
  gid_t group = 0;
  if (options_.allowedGroup) {
    std::vector<char> buffer(64 * 1024);
    struct group entry{};
    struct group* found = nullptr;
    if (::getgrnam_r(options_.allowedGroup->c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
      return failure("allowed group \"" + *options_.allowedGroup + "\" is not a group of this system");
    }
    group = found->gr_gid;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return failure(folder.string() + " cannot be made: " + std::strerror(errno));
  }
  Descriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!opened.valid()) return failure(folder.string() + " is a link or not a folder");
  if (::fchown(opened.get(), 0, group) != 0 || ::fchmod(opened.get(), options_.allowedGroup ? 0750 : 0711) != 0) {
    return failure(folder.string() + " cannot be given its owner and mode");
  }
  return Void{};
}

}  // namespace vessora::system
