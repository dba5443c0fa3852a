#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vessora::testing {

// Everything under `root` with its kind, owner, mode and content; none when
// there is no `root`.
std::optional<std::map<std::string, std::string>> fileTreeOf(const std::filesystem::path& root);

// The privileged helpers installed the way a machine without systemd gets
// them, for tests that need a real hive: a root-owned bundle in a scratch
// folder, the bundle's own installer run as root (the polkit-free path: no
// agent answers here), a system root and a socket folder of the scratch
// folder's, and a supervisor process per helper. Needs root. Removing runs
// the installer's "remove" and leaves the system root as it found it.
class InstalledHelpers {
 public:
  static constexpr const char* kHive = "io.vessora.main.hive";
  static constexpr const char* kUninstaller = "io.vessora.main.uninstaller";

  struct Options {
    // Scratch space of the test's: the bundle, the system root and the
    // socket folder go here.
    std::filesystem::path folder;
    // The built programs the bundle carries.
    std::filesystem::path hiveProgram;
    std::filesystem::path uninstallerProgram;
    std::filesystem::path installerProgram;
    std::filesystem::path policyFile;
    // What the helpers are told besides where they live (a JSON object):
    // the tool table, rule folders, the copy folder.
    std::string helperSettings = "{}";
    // A network namespace (its /run/netns path) the installer, and so the
    // supervisors and helpers, run in; empty: this process's.
    std::filesystem::path networkNamespace;
    // Words put before the installer's command line (and so around the
    // supervisors and helpers it starts): a program that runs the rest of
    // the line confined as the helpers' service would be.
    std::vector<std::string> confinement;
  };

  // Sweeps what tests that died left running first (see sweepAbandoned).
  explicit InstalledHelpers(Options options);
  // Removes what is still installed.
  ~InstalledHelpers();
  InstalledHelpers(const InstalledHelpers&) = delete;
  InstalledHelpers& operator=(const InstalledHelpers&) = delete;

  // Installs the uninstaller, then the hive, as the application's install
  // flow does; the installer's complaint when one fails, else empty.
  std::string install();
  // The installer's "remove"; its complaint, else empty.
  std::string remove();
  // Whether the system root holds exactly what it held before install().
  bool systemRootAsBefore() const;

  // Where the application finds the helpers' sockets.
  const std::filesystem::path& socketRoot() const { return socketRoot_; }
  const std::filesystem::path& systemRoot() const { return systemRoot_; }
  // The supervisor log of `label`.
  std::filesystem::path logPath(const std::string& label) const;

  std::optional<pid_t> supervisor(const std::string& label) const;
  // The process of the hive's current run.
  std::optional<pid_t> hive() const;

  // Kills the hive outright while its supervisor is held still, so that
  // nothing serves in its place until reviveHive(). False when it did not
  // run or did not end.
  bool killHive();
  // Lets the supervisor go on and waits until a new hive accepts calls.
  bool reviveHive(std::chrono::milliseconds wait = std::chrono::seconds(30));
  // Whether the hive's socket accepts a connection now.
  bool hiveListens() const;

  // Ends the supervisors, and their helpers, of tests that no longer run:
  // one that dies never removes what it installed.
  static void sweepAbandoned();

 private:
  std::string runInstaller(const std::vector<std::string>& arguments) const;

  Options options_;
  std::filesystem::path bundle_;
  std::filesystem::path systemRoot_;
  std::filesystem::path socketRoot_;
  // The system root's tree before the first install; none when it was not
  // there.
  bool measured_ = false;
  std::optional<std::map<std::string, std::string>> before_;
  std::optional<pid_t> killed_;
  bool installed_ = false;
};

}  // namespace vessora::testing
