/*
 * Builds a scratch application bundle, runs its installer and follows the processes that result,
 * so that tests can work against a real hive. The constructor lays out the bundle and its
 * settings, and install() and remove() then go through the bundle's installer. Processes are found
 * afresh on each call: the supervisor from a file in the socket folder, the hive as a child of the
 * supervisor's threads. Killing the hive leaves its supervisor stopped, so killHive() has to be
 * followed by reviveHive(), which remove() and the destructor call themselves when it is still
 * due.
 */
#include "testing/integration/installed_helpers.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <tuple>

#include "platform/base/descriptor.h"
#include "platform/base/file_contents.h"
#include "platform/ipc/connection.h"
#include "platform/system/command_runner.h"
#include "platform/system/helper_installer.h"

namespace vessora::testing {
namespace {

namespace fs = std::filesystem;


// Waits until the process behind `pid` has ended (a zombie counts).
bool awaitEnd(pid_t pid, std::chrono::milliseconds wait) {
  // A pidfd becomes readable when its process exits, even if nobody has reaped it. That matters in
  // killHive(), where the stopped parent cannot reap. ESRCH means the process is already gone; a
  // timeout counts as not ended.
  Descriptor pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd.valid()) return errno == ESRCH;
  pollfd entry{pidfd.get(), POLLIN, 0};
  return ::poll(&entry, 1, static_cast<int>(wait.count())) > 0;
}

// Names the test process that installed into a scratch folder.
constexpr const char* kOwnerNote = "installed-by";

std::vector<std::string> commandLineOf(const fs::path& process) {
  std::vector<std::string> words;
  std::istringstream line(fileContents(process / "cmdline").value_or(""));
  // The kernel separates arguments with NUL bytes. A process that vanished meanwhile yields no
  // words, which the caller skips.
  for (std::string word; std::getline(line, word, '\0');) words.push_back(word);
  return words;
}

}  // namespace

std::optional<std::map<std::string, std::string>> fileTreeOf(const fs::path& root) {
  std::error_code error;
  if (!fs::exists(root, error)) return std::nullopt;
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat status{};
    ::lstat(entry.path().c_str(), &status);
    // lstat describes a symbolic link itself, not its target. The mode includes the file type, so
    // a root-owned 0644 regular file starts with "0:33188:" and its content follows.
    std::string description = std::to_string(status.st_uid) + ":" + std::to_string(status.st_mode);
    if (S_ISREG(status.st_mode)) description += ":" + fileContents(entry.path()).value_or("");
    tree[fs::relative(entry.path(), root).string()] = description;
  }
  return tree;
}

void InstalledHelpers::sweepAbandoned() {
  std::error_code error;
  for (const auto& process : fs::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename();
    // Only numeric entries of /proc are processes; this also keeps std::stoi below from meeting a
    // word.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto words = commandLineOf(process.path());
    if (words.size() < 2 || words[1] != "supervise" ||
        !words[0].ends_with(std::string("/") + system::kInstallerProgram)) {
      continue;
    }
    // For a record at /tmp/x/run/r the two parent steps give /tmp/x, and the owner is read from
    // /tmp/x/installed-by. A supervisor without that note is left alone.
    const auto record = std::find(words.begin(), words.end(), "--record");
    if (record == words.end() || record + 1 == words.end()) continue;
    // The record lies in the socket folder of a scratch folder of ours.
    const fs::path note = fs::path(*(record + 1)).parent_path().parent_path() / kOwnerNote;
    const std::string owner = fileContents(note).value_or("");
    if (owner.empty()) continue;
    const pid_t test = static_cast<pid_t>(std::stoi(owner));
    // Signal 0 only asks whether the process exists. Any error but ESRCH, such as EPERM, means it
    // does, so its supervisor stays.
    if (::kill(test, 0) == 0 || errno != ESRCH) continue;
    // A supervisor leads a process group of its own, its helper in it.
    ::kill(-static_cast<pid_t>(std::stoi(name)), SIGKILL);
  }
}

InstalledHelpers::InstalledHelpers(Options options)
    : options_(std::move(options)),
      bundle_(options_.folder / "VessoraVPN.app"),
      systemRoot_(options_.folder / "root"),
      socketRoot_(options_.folder / "run") {
  sweepAbandoned();
  fs::create_directories(options_.folder);
  // Written before anything is installed, so that a later sweep can tell whose supervisors these
  // are.
  std::ofstream(options_.folder / kOwnerNote) << ::getpid() << "\n";
  // As system programs are installed: root's, closed to others.
  const fs::path services = bundle_ / "Contents/Library/LaunchServices";
  fs::create_directories(services);
  fs::create_directories(bundle_ / "Contents/MacOS");
  fs::create_directories(bundle_ / "Contents/Resources");
  // Explicit modes: a copy keeps its source's, and a checkout or build made
  // under a umask of 002 is group-writable.
  for (const auto& folder : {options_.folder, bundle_, bundle_ / "Contents", services.parent_path(), services,
                             bundle_ / "Contents/MacOS", bundle_ / "Contents/Resources"}) {
    fs::permissions(folder, fs::perms(0755));
  }
  for (const auto& [from, to, mode] : {std::tuple{options_.hiveProgram, services / kHive, 0755},
                                       std::tuple{options_.uninstallerProgram, services / kUninstaller, 0755},
                                       std::tuple{options_.installerProgram, bundle_ / system::kInstallerProgram, 0755},
                                       std::tuple{options_.policyFile, bundle_ / system::kPolicyResource, 0644}}) {
    // copy_file throws when the target exists, so the folder must not hold an earlier bundle.
    fs::copy_file(from, to);
    fs::permissions(to, fs::perms(mode));
  }
  const nlohmann::json settings = {
      {"helpers",
       {{"systemRoot", systemRoot_.string()},
        {"socketRoot", socketRoot_.string()},
        // The helpers admit the test program as the application.
        {"application", fs::canonical("/proc/self/exe").string()},
        // A folder that is never there: the supervisors run the helpers
        // even on a machine where systemd runs.
        {"systemdMarker", (options_.folder / "no-systemd").string()},
        {"helperSettings", nlohmann::json::parse(options_.helperSettings)}}}};
  std::ofstream(bundle_ / "Contents/Resources/settings.json") << settings.dump(2);
}

InstalledHelpers::~InstalledHelpers() {
  // The supervisor may still be stopped from killHive(); it has to run again before the installer
  // removes it.
  if (killed_) reviveHive();
  if (installed_) remove();
}

std::string InstalledHelpers::runInstaller(const std::vector<std::string>& arguments) const {
  const std::string installer = (bundle_ / system::kInstallerProgram).string();
  std::vector<std::string> line = options_.confinement;
  line.push_back(installer);
  line.insert(line.end(), arguments.begin(), arguments.end());
  line.insert(line.end(), {"--bundle", bundle_.string()});
  // With a confinement of {"/x/confine"} and no namespace, /x/confine is the program and the
  // installer's path its first argument. With a namespace, nsenter is the program and its
  // arguments are --net=..., /x/confine, the installer and the rest, so the confinement starts
  // inside the namespace.
  if (!options_.networkNamespace.empty()) line.insert(line.begin(), "--net=" + options_.networkNamespace.string());
  const std::string program = options_.networkNamespace.empty() ? line.front() : "/usr/bin/nsenter";
  if (options_.networkNamespace.empty()) line.erase(line.begin());
  const system::CommandResult result = system::runCommand(program, line);
  if (!result.failed()) return {};
  // Callers read an empty string as success, so a silent failure needs words of its own.
  return result.error.empty() ? "the installer failed" : result.error;
}

std::string InstalledHelpers::install() {
  // Measured once, so a second install still compares with the original state. The flag is
  // separate because an absent root is a valid measurement.
  if (!measured_) before_ = fileTreeOf(systemRoot_);
  measured_ = true;
  // Set before the installer runs, so that a half-finished install is removed too.
  installed_ = true;
  for (const char* label : {kUninstaller, kHive}) {
    if (auto error = runInstaller({"install", label}); !error.empty()) return error;
  }
  return {};
}

std::string InstalledHelpers::remove() {
  if (killed_) reviveHive();
  installed_ = false;
  return runInstaller({"remove"});
}

bool InstalledHelpers::systemRootAsBefore() const {
  return measured_ && fileTreeOf(systemRoot_) == before_;
}

fs::path InstalledHelpers::logPath(const std::string& label) const { return socketRoot_ / (label + ".log"); }

std::optional<pid_t> InstalledHelpers::supervisor(const std::string& label) const {
  const std::string text = fileContents(socketRoot_ / (label + ".supervisor")).value_or("");
  if (text.empty()) return std::nullopt;
  return static_cast<pid_t>(std::stoi(text));
}

std::optional<pid_t> InstalledHelpers::hive() const {
  const auto parent = supervisor(kHive);
  if (!parent) return std::nullopt;
  // Whichever of the supervisor's threads started the run is its parent.
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(*parent) + "/task", error)) {
    std::istringstream children(fileContents(task.path() / "children").value_or(""));
    // A thread without children has an empty list, and the search moves on to the next thread.
    if (pid_t child = 0; children >> child) return child;
  }
  return std::nullopt;
}

bool InstalledHelpers::killHive() {
  const auto parent = supervisor(kHive);
  const auto running = hive();
  if (!parent || !running) return false;
  ::kill(*parent, SIGSTOP);
  // Noted before the kill, so the supervisor is resumed later even if the wait below fails.
  killed_ = running;
  ::kill(*running, SIGKILL);
  return awaitEnd(*running, std::chrono::seconds(10));
}

bool InstalledHelpers::reviveHive(std::chrono::milliseconds wait) {
  const auto parent = supervisor(kHive);
  if (parent) ::kill(*parent, SIGCONT);
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const auto old = killed_;
  // Cleared whether or not a new hive appears, so the destructor does not wait a second time.
  killed_.reset();
  while (std::chrono::steady_clock::now() < deadline) {
    const auto now = hive();
    // The killed process may still be listed until its parent reaps it, hence the comparison with
    // the old pid. A new pid alone is not enough, since the hive may not have opened its socket
    // yet.
    if (now && now != old && hiveListens()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

bool InstalledHelpers::hiveListens() const {
  const std::string path = ipc::socketPath(socketRoot_, kHive).string();
  Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zeroed and its last byte left untouched, so the path stays terminated. The
  // socket folder's path must be short enough for the whole name to fit.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace vessora::testing
