/*
 * Puts privileged helper programs from an application bundle into a system root, and takes them
 * out again. install checks the bundled program, prepares folders, writes the policy, manifest and
 * settings, then the program, description and unit, and starts the service last. Paths are derived
 * from the options and the label on each call, so renewServices and removeAll need the same
 * options install had. The manifest links the runs: install adds the folders it made, and
 * removeAll reads it before deleting it. Files are written and removed relative to an opened
 * folder, not by full path.
 */
#include "platform/system/helper_installer.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/base/descriptor.h"
#include "platform/base/printable_text.h"
#include "platform/system/helper_service.h"
#include "platform/system/root_folders.h"

namespace vessora::system {
namespace {

namespace fs = std::filesystem;

// Returns the bare error, which converts to whichever Result the caller returns, so the same call
// serves install and the steps that return Void.
HelperInstallError failure(const std::string& text) { return HelperInstallError{text}; }

// Helpers are programs of tens of megabytes at most (sanitizer builds
// included); anything far larger is not one.
constexpr std::size_t kProgramLimit = 512 * 1024 * 1024;
// Bounds the policy and the manifest, 1048576 bytes each, so neither is read into memory without a
// limit.
constexpr std::size_t kTextLimit = 1024 * 1024;
// Where the packet-filter tool keeps its lock; see platform/pfctl.
const fs::path kToolRuntimeFolder = "/run/vessora";
constexpr const char* kToolLockName = "pfctl.lock";

// A label names files root writes: one plain file name.
bool isLabel(const std::string& label) {
  // Refusing a leading dot rules out . and .. as well as hidden files, and no slash is accepted,
  // so a label appended to a folder stays in that folder. With 200 characters the longest suffix
  // used here, .supervisor, gives a name of 211, within the usual limit of 255.
  return !label.empty() && label.front() != '.' && label.size() <= 200 &&
         std::all_of(label.begin(), label.end(), [](unsigned char c) {
           // The parameter is an unsigned char because isalnum is undefined for negative values,
           // which a plain char above 127 can have.
           return std::isalnum(c) || c == '.' || c == '-' || c == '_';
         });
}

// A word of a unit's command line, quoted as systemd reads it.
std::string unitQuoted(const std::string& word) {
  std::string quoted = "\"";
  for (char c : word) {
    // The backslash goes in ahead of the character it protects: a"b becomes "a\"b". A space needs
    // nothing, since the outer quotes keep the word together.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Each argument gets a string element of its own, so it is escaped for markup but not quoted,
// unlike in the unit's command line. The label serves twice, as the job's name and as its Mach
// service.
std::string daemonDescription(const std::string& label, const std::vector<std::string>& arguments) {
  std::string list;
  for (const auto& argument : arguments) list += "\t\t<string>" + markupEscaped(argument) + "</string>\n";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>Label</key>\n\t<string>" + markupEscaped(label) + "</string>\n"
         "\t<key>MachServices</key>\n\t<dict>\n\t\t<key>" + markupEscaped(label) + "</key>\n\t\t<true/>\n\t</dict>\n"
         "\t<key>ProgramArguments</key>\n\t<array>\n" + list + "\t</array>\n</dict>\n</plist>\n";
}

// The folder of `path` opened as root's, made where missing.
Result<Descriptor> systemFolder(const fs::path& folder, std::vector<fs::path>& made) {
  // The list grows from call to call: install hands the same vector to each step and notes the
  // total afterwards.
  auto opened = makeRootFolder(folder, &made);
  if (!opened) return failure(opened.error().description());
  // Moved out so that the caller owns the open descriptor and can write through it without looking
  // the path up again.
  return std::move(opened).value();
}

// Removes `path` through its folder, opened as root's; quiet when absent.
void removeFile(const fs::path& path) {
  auto folder = openRootControlledFolder(path.parent_path());
  // The last name is resolved inside the opened folder, and a link is removed itself, not its
  // target. With flags 0 a directory is not removed. The outcome is dropped, so a caller goes on
  // to its next file.
  if (folder) ::unlinkat(folder->get(), path.filename().c_str(), 0);
}

}  // namespace

// The service must not be null: install, renewServices, removeAll and writeSettings call it
// unchecked.
HelperInstaller::HelperInstaller(Options options, std::shared_ptr<HelperService> service)
    : options_(std::move(options)), service_(std::move(service)) {}

// The label should be one isLabel accepts, because an absolute path on the right would replace
// everything before it. With the root / and the label io.vessora.main.launcher the result is
// /Library/PrivilegedHelperTools/io.vessora.main.launcher.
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
fs::path HelperInstaller::policyPath() const {
  return options_.systemRoot / "usr/share/polkit-1/actions/io.vessora.main.policy";
}
fs::path HelperInstaller::manifestPath() const { return options_.systemRoot / "etc/vessora/installed.json"; }
fs::path HelperInstaller::application() const {
  return options_.application.empty() ? options_.bundle / "Contents/MacOS/VessoraVPN" : options_.application;
}

// Only builds text; nothing is read from or written to disk, so equal options and arguments give
// an equal unit. The grants turn on one question, whether the label is the uninstaller's.
std::string HelperInstaller::systemdUnit(const std::string& label, const std::vector<std::string>& arguments) const {
  const bool uninstaller = label == kUninstallerLabel;
  std::string command;
  for (const auto& argument : arguments) command += (command.empty() ? "" : " ") + unitQuoted(argument);
  // The socket folder, made afresh after a reboot: /run itself stays
  // read-only to the helpers. The hive's copies and the packet filter's lock
  // live in the tools' runtime folder too.
  std::vector<fs::path> runtime;
  if (!uninstaller) runtime.push_back(kToolRuntimeFolder);
  // The default socket root is the tools' folder itself, and the search keeps it from being listed
  // twice. With /run/other a hive's unit lists both folders, the uninstaller's only /run/other.
  if (std::find(runtime.begin(), runtime.end(), options_.socketRoot) == runtime.end()) {
    runtime.push_back(options_.socketRoot);
  }
  std::string made;
  for (const auto& folder : runtime) made += " " + unitQuoted(folder.string());
  // The hive writes the resolver file it pins and its runtime folders; where
  // programs and units are installed stays read-only to it, so a hive taken
  // over cannot put one there with a plain write. The uninstaller writes
  // where it removes the hive's program, description and unit.
  std::vector<std::string> writable;
  if (!uninstaller) writable.push_back("-/etc/resolv.conf");
  // The minus makes systemd pass over a path that does not exist, where it would otherwise refuse
  // to start the unit. It goes inside the quotes because it belongs to the same word. By default
  // the hive's list reads -/etc/resolv.conf "-/run/vessora".
  for (const auto& folder : runtime) writable.push_back(unitQuoted("-" + folder.string()));
  if (uninstaller) {
    for (const fs::path& folder :
         {executablePath(label).parent_path(), descriptionPath(label).parent_path(), unitPath(label).parent_path()}) {
      writable.push_back(unitQuoted("-" + folder.string()));
    }
  }
  std::string writablePaths;
  for (const auto& path : writable) writablePaths += (writablePaths.empty() ? "" : " ") + path;

  // The plus runs mkdir outside the unit's sandbox, where /run can still be written. Each folder
  // in the list brings its own leading space, so it joins directly onto the mode. With Type=notify
  // the start counts as complete only once the main process reports that it is ready.
  std::string unit = "[Unit]\nDescription=" + label + "\nAfter=network.target\n\n"
                     "[Service]\nType=notify\nNotifyAccess=main\n"
                     "ExecStartPre=+/bin/mkdir -p -m 0711" + made + "\n"
                     "ExecStart=" + command + "\n"
                     "# Not the folder of whoever installed it: a core dump or a child's file lands nowhere of theirs.\n"
                     "WorkingDirectory=/\n"
                     "Restart=always\nRestartSec=0.5\nUMask=0077\n"
                     "NoNewPrivileges=yes\nProtectSystem=strict\nReadWritePaths=" + writablePaths + "\n"
                     "PrivateTmp=yes\nPrivateMounts=yes\nPrivateDevices=yes\n";
  // PrivateDevices gives the unit a /dev without the tunnel device, so the device is bound back in
  // and allowed by name. The minus lets the unit start on a host without that node.
  if (!uninstaller) {
    unit += "BindPaths=-/dev/net/tun\n"
            "# The tunnel device of OpenVPN and the IKE daemon; the clock's read access comes with ProtectClock.\n"
            "DeviceAllow=/dev/net/tun rw\n";
  }
  // The order of the two filter lines counts: the first sets up an allow list and the second takes
  // groups out of it. A blocked call returns EPERM instead of ending the process.
  unit += "ProtectKernelTunables=yes\nProtectKernelModules=yes\nProtectKernelLogs=yes\nProtectControlGroups=yes\n"
          "ProtectClock=yes\nProtectHostname=yes\n"
          "RestrictSUIDSGID=yes\nRestrictNamespaces=yes\nRestrictRealtime=yes\nLockPersonality=yes\n"
          "MemoryDenyWriteExecute=yes\nSystemCallArchitectures=native\n"
          "# Privileged and resource calls stay: sudo switches ids and limits, the socket is handed to its user.\n"
          "SystemCallFilter=@system-service\n"
          "SystemCallFilter=~@clock @cpu-emulation @debug @module @mount @obsolete @raw-io @reboot @swap\n"
          "SystemCallErrorNumber=EPERM\n";
  // The uninstaller goes without the internet address families, NET_ADMIN, NET_BIND_SERVICE and
  // KILL; the other grants are in both branches. A tool newly run by a helper may need an entry
  // here, because even root cannot regain a capability left out of the bounding set.
  if (uninstaller) {
    unit += "# Callers, the system bus and syslog; audit.\n"
            "RestrictAddressFamilies=AF_UNIX AF_NETLINK\n"
            "# sudo, which runs the tools (SETUID, SETGID, AUDIT_WRITE, SYS_RESOURCE); its socket handed to the\n"
            "# allowed user (CHOWN, FOWNER); the caller's program and mount namespace read in /proc/PID of\n"
            "# another user's process (SYS_PTRACE).\n"
            "CapabilityBoundingSet=CAP_SETUID CAP_SETGID CAP_AUDIT_WRITE CAP_SYS_RESOURCE CAP_CHOWN CAP_FOWNER "
            "CAP_SYS_PTRACE\n";
  } else {
    unit += "# Callers, the system bus and syslog; nftables, routes and audit; IKE and OpenVPN.\n"
            "RestrictAddressFamilies=AF_UNIX AF_NETLINK AF_INET AF_INET6\n"
            "# Packet filter, routes and tunnels (NET_ADMIN); the IKE ports 500 and 4500 (NET_BIND_SERVICE);\n"
            "# sudo, which runs the tools (SETUID, SETGID, AUDIT_WRITE, SYS_RESOURCE); ending the daemons it\n"
            "# started (KILL); its socket handed to the allowed user (CHOWN, FOWNER); the caller's program,\n"
            "# mount namespace and environment read in /proc/PID of another user's process (SYS_PTRACE).\n"
            "# Callers' files are read as the caller, so nothing passes over file modes.\n"
            "CapabilityBoundingSet=CAP_NET_ADMIN CAP_NET_BIND_SERVICE CAP_SETUID CAP_SETGID CAP_AUDIT_WRITE "
            "CAP_SYS_RESOURCE CAP_KILL CAP_CHOWN CAP_FOWNER CAP_SYS_PTRACE\n";
  }
  unit += "# Homes stay readable: callers' files, and the application's program the admission checks.\n"
          "ProtectHome=read-only\n"
          "# Left open on purpose: root, for the host's filter, routes and resolver (User=); the host's\n"
          "# network and any server address (PrivateNetwork=, IPAddressDeny=); the host's tools in place\n"
          "# (RootDirectory=); real user ids, for callers' credentials and files (PrivateUsers=); every\n"
          "# process and /proc/net, for the caller's executable and the interface list (ProtectProc=,\n"
          "# ProcSubset=).\n"
          "\n[Install]\nWantedBy=multi-user.target\n";
  return unit;
}

// Checks come before changes: nothing is created or written until the version test has passed. A
// later failure returns at once without undoing the steps before it.
Result<HelperVersions> HelperInstaller::install(const std::string& label) {
  if (::geteuid() != 0) return failure("helpers are installed by root only");
  if (!isLabel(label)) return failure("\"" + label + "\" is not a helper's name");
  const fs::path services = options_.bundle / "Contents/Library/LaunchServices";
  auto source = openRootControlledFolder(services);
  if (!source) {
    return failure("the application must be installed root-owned before its helpers are: " +
                   source.error().description());
  }
  // Checked and copied from the same bytes: nothing can be swapped between.
  auto image = readRootControlledFile(source->get(), label, kProgramLimit);
  if (!image) return failure((services / label).string() + ": " + image.error().description());
  // The same check the system makes before it blesses a helper: it must say
  // it is the helper asked for.
  const auto versions = readHelperVersionsFromImage(*image);
  // A file that has one helper's name but carries another's identifier, or none, is refused here.
  if (!versions || versions->identifier != label) return failure((services / label).string() + " is not the helper " + label);

  // The folders opened from here on are held until install returns, so the writes below land in
  // the ones that were checked even if a path changes meanwhile.
  std::vector<fs::path> made;
  auto programs = systemFolder(executablePath(label).parent_path(), made);
  if (!programs) return programs.error();
  auto descriptions = systemFolder(descriptionPath(label).parent_path(), made);
  if (!descriptions) return descriptions.error();
  auto units = systemFolder(unitPath(label).parent_path(), made);
  if (!units) return units.error();
  auto settings = systemFolder(settingsPath().parent_path(), made);
  if (!settings) return settings.error();
  // This step and the next add to the list of made folders too, so both must run before it is
  // noted.
  if (auto policy = installPolicy(made); !policy) return policy.error();
  if (auto folder = prepareSocketFolder(made); !folder) return folder.error();
  // Noted before anything is started, so a failed install is removable too.
  if (auto noted = noteMadeFolders(made); !noted) return noted.error();
  if (auto written = writeSettings(settings->get()); !written) return written.error();

  const std::vector<std::string> arguments = helperArguments(label);
  // Writing stops at the first failure, so a program that could not be written gets no description
  // or unit. The program comes from the bytes checked above, not from a second read of the bundle.
  if (!writeFileAt(programs->get(), label, *image, 0755) ||
      !writeFileAt(descriptions->get(), descriptionPath(label).filename(), daemonDescription(label, arguments), 0644) ||
      !writeFileAt(units->get(), unitPath(label).filename(), systemdUnit(label, arguments), 0644)) {
    return failure("the files of " + label + " cannot be written");
  }
  // Starting comes last because the arguments and the description refer to files written above.
  auto started = service_->start({label, arguments, descriptionPath(label)});
  if (!started) return failure(label + ": " + started.error().description());
  return *versions;
}

Result<Void> HelperInstaller::installPolicy(std::vector<fs::path>& made) const {
  auto resources = openRootControlledFolder((options_.bundle / kPolicyResource).parent_path());
  if (!resources) return failure(resources.error().description());
  auto read = readRootControlledFile(resources->get(), fs::path(kPolicyResource).filename(), kTextLimit);
  if (!read) return failure(std::string(kPolicyResource) + ": " + read.error().description());
  std::string policy = *read;
  const auto mark = policy.find(kPolicyProgramMark);
  if (mark == std::string::npos) return failure(std::string(kPolicyResource) + " does not name the installer");
  // Only the first mark is replaced. For a bundle at /opt/Vessora its 11 characters become
  // /opt/Vessora/Contents/MacOS/io.vessora.main.installer, escaped because a polkit policy is XML.
  policy.replace(mark, std::strlen(kPolicyProgramMark), markupEscaped((options_.bundle / kInstallerProgram).string()));
  auto folder = systemFolder(policyPath().parent_path(), made);
  if (!folder) return folder.error();
  if (!writeFileAt(folder->get(), policyPath().filename(), policy, 0644)) {
    return failure(policyPath().string() + " cannot be written");
  }
  return Void{};
}

// Merges with the earlier list, because a repeated install finds its folders in place and makes
// none; writing only the new ones would lose those of the first run. An earlier /etc/vessora
// joined with a new /etc/vessora and /run/vessora gives two entries.
Result<Void> HelperInstaller::noteMadeFolders(const std::vector<fs::path>& made) const {
  std::vector<std::string> folders;
  auto settings = openRootControlledFolder(manifestPath().parent_path());
  if (!settings) return failure(settings.error().description());
  if (auto earlier = readRootControlledFile(settings->get(), manifestPath().filename(), kTextLimit)) {
    // The false makes a parse error yield a discarded value instead of an exception. That value is
    // not an object, so a damaged manifest counts as holding no folders.
    const auto manifest = nlohmann::json::parse(*earlier, nullptr, false);
    if (manifest.is_object() && manifest.contains("folders") && manifest["folders"].is_array()) {
      for (const auto& folder : manifest["folders"]) {
        if (folder.is_string()) folders.push_back(folder.get<std::string>());
      }
    }
  }
  for (const auto& folder : made) {
    if (std::find(folders.begin(), folders.end(), folder.string()) == folders.end()) folders.push_back(folder.string());
  }
  const nlohmann::json manifest = {{"folders", folders}};
  if (!writeFileAt(settings->get(), manifestPath().filename(), manifest.dump(2) + "\n", 0644)) {
    return failure(manifestPath().string() + " cannot be written");
  }
  return Void{};
}

Result<Void> HelperInstaller::writeSettings(int folder) const {
  nlohmann::json settings = nlohmann::json::parse(options_.extraSettings, nullptr, false);
  // Malformed text and valid JSON of another kind, such as [1], both end here.
  if (!settings.is_object()) return failure("the extra helper settings are not a JSON object");
  // Assigned after parsing, so this value replaces one of the same name in the extra settings.
  // copyFolder is different: a value given there is kept.
  settings["socketRoot"] = options_.socketRoot.string();
  // The hive's copies live beside the sockets, the one runtime folder its
  // unit lets it write.
  if (!settings.contains("copyFolder")) settings["copyFolder"] = options_.socketRoot.string();
  settings["application"] = application().string();
  settings["allowedUser"] = options_.allowedUser;
  if (options_.allowedGroup) settings["allowedGroup"] = *options_.allowedGroup;
  settings["systemRoot"] = options_.systemRoot.string();
  settings["serviceManager"] = service_->kind();
  if (!writeFileAt(folder, settingsPath().filename(), settings.dump(2) + "\n", 0644)) {
    return failure(settingsPath().string() + " cannot be written");
  }
  return Void{};
}

// Only the users allowed to use the VPN may reach the sockets, so the
// helpers' peer checks are not the only gate: the folder is root's with
// mode 0750 and the allowed group; without a group it is 0711 and the
// helpers give each socket to the allowed user alone.
Result<Void> HelperInstaller::prepareSocketFolder(std::vector<fs::path>& made) const {
  gid_t group = 0;
  if (options_.allowedGroup) {
    std::vector<char> buffer(64 * 1024);
    struct group entry{};
    struct group* found = nullptr;
    // For an unknown name getgrnam_r returns 0 and leaves the pointer null, so both are tested.
    // The lookup precedes the opening of the folder, so a wrong group fails before the folder is
    // touched.
    if (::getgrnam_r(options_.allowedGroup->c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
      return failure("allowed group \"" + *options_.allowedGroup + "\" is not a group of this system");
    }
    group = found->gr_gid;
  }
  auto folder = systemFolder(options_.socketRoot, made);
  if (!folder) return folder.error();
  // Applied on each install, so a folder that was already there also takes on the present group
  // and mode.
  if (::fchown(folder->get(), 0, group) != 0 || ::fchmod(folder->get(), options_.allowedGroup ? 0750 : 0711) != 0) {
    return failure(options_.socketRoot.string() + " cannot be given its owner and mode");
  }
  return Void{};
}

// A supervisor's record and log (its older half too) outlive its helper,
// and keep the socket folder from being empty; those of a helper removed
// earlier are swept too.
void HelperInstaller::removeSupervisorFiles() const {
  auto sockets = openRootControlledFolder(options_.socketRoot);
  if (!sockets) return;
  std::error_code error;
  std::vector<std::string> names;
  // The names are gathered first so that the folder does not change while it is being walked.
  for (const auto& entry : fs::directory_iterator(options_.socketRoot, error)) names.push_back(entry.path().filename());
  for (const std::string& name : names) {
    for (const std::string_view suffix : {".supervisor", ".log", ".log.1"}) {
      if (!name.ends_with(suffix)) continue;
      // io.vessora.main.launcher.log.1 loses .log.1 and leaves a label that passes; other.log
      // leaves other, so that file stays.
      const std::string label = name.substr(0, name.size() - suffix.size());
      if (label.rfind("io.vessora.main.", 0) == 0 && isLabel(label)) ::unlinkat(sockets->get(), name.c_str(), 0);
    }
  }
  // The tool runs only under the helpers, stopped by now; its lock would keep
  // the socket folder from going with them.
  if (options_.socketRoot == kToolRuntimeFolder) ::unlinkat(sockets->get(), kToolLockName, 0);
}

// The description, the unit, the start and the renewal all take their command from here, so they
// cannot drift apart.
std::vector<std::string> HelperInstaller::helperArguments(const std::string& label) const {
  return {executablePath(label).string(), "--settings", settingsPath().string()};
}

std::vector<std::string> HelperInstaller::installedLabels() const {
  std::vector<std::string> labels;
  // Any label would do in place of x, since only the parent folder is wanted. The programs found
  // there are the record of what is installed: a helper whose program is gone is not listed.
  if (auto programs = openRootControlledFolder(executablePath("x").parent_path())) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(executablePath("x").parent_path(), error)) {
      const std::string name = entry.path().filename();
      if (name.rfind("io.vessora.main.", 0) == 0 && isLabel(name)) labels.push_back(name);
    }
  }
  return labels;
}

Result<Void> HelperInstaller::renewServices() {
  if (::geteuid() != 0) return failure("helpers are renewed by root only");
  std::string failures;
  for (const std::string& label : installedLabels()) {
    // One failure does not keep the rest from being renewed. The texts are joined, as in a: x; b:
    // y, and returned together.
    if (auto renewed = service_->renew({label, helperArguments(label), descriptionPath(label)}); !renewed) {
      failures += (failures.empty() ? "" : "; ") + label + ": " + renewed.error().description();
    }
  }
  if (!failures.empty()) return failure(failures);
  return Void{};
}

Result<Void> HelperInstaller::removeAll() {
  if (::geteuid() != 0) return failure("helpers are removed by root only");
  for (const std::string& label : installedLabels()) {
    service_->stop(label);
    // The program goes last because installedLabels finds helpers by it: a removal cut short
    // earlier still lists this helper the next time.
    for (const fs::path& file : {descriptionPath(label), unitPath(label), executablePath(label)}) removeFile(file);
  }
  service_->reload();
  removeSupervisorFiles();

  std::vector<std::string> folders;
  // Must come before the manifest is deleted below. If it is missing or damaged the list stays
  // empty, so the files still go but the folders remain.
  if (auto settings = openRootControlledFolder(manifestPath().parent_path())) {
    if (auto text = readRootControlledFile(settings->get(), manifestPath().filename(), kTextLimit)) {
      const auto manifest = nlohmann::json::parse(*text, nullptr, false);
      if (manifest.is_object() && manifest.contains("folders") && manifest["folders"].is_array()) {
        for (const auto& folder : manifest["folders"]) {
          if (folder.is_string()) folders.push_back(folder.get<std::string>());
        }
      }
    }
  }
  for (const fs::path& file : {settingsPath(), policyPath(), manifestPath()}) removeFile(file);
  // Innermost first; a folder something else now uses is not empty and stays.
  std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const std::string& name : folders) {
    const fs::path folder = name;
    // A folder whose parent cannot be opened is passed over, and the removal still reports
    // success.
    if (auto parent = openRootControlledFolder(folder.parent_path())) {
      ::unlinkat(parent->get(), folder.filename().c_str(), AT_REMOVEDIR);
    }
  }
  return Void{};
}

}  // namespace vessora::system
