/*
 * Replaces an installed bundle with a signed new one and puts the old one back if the new one does
 * not start. An install works in a private staging folder beside the bundle: it takes a lock,
 * seals and verifies the archive, unpacks it into a swap folder, checks the result and only then
 * exchanges the two bundles by one rename. Until that rename, a failure leaves the installed
 * bundle as it was; after it, the swap folder holds the old bundle for a rollback. What an install
 * leaves behind is cleared by a later call that takes the same lock without waiting.
 */
#include "platform/update/installer.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/system/plist.h"
#include "platform/update/archive_unpacker.h"
#include "platform/update/sealed_archive.h"
#include "platform/update/signature.h"
#include "platform/update/update_error.h"

extern char** environ;

namespace vessora::update {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSwapFolder = "swap";
constexpr const char* kPlanFile = "plan.json";
// Held by an install from start to end, so that the application it
// relaunches does not clear the old bundle away while the install still
// watches the new one start. The kernel drops it when the install ends,
// killed or not.
constexpr const char* kLockFile = "install.lock";

// The lock of the staging folder's installs, or -1 when another process
// holds it (or it cannot be made).
int lockInstalls(const fs::path& staging, bool wait) {
  // O_CLOEXEC matters here: a flock lasts as long as a descriptor of the same open file does, so a
  // relaunched program that inherited this one would keep the lock held after the install had
  // ended. O_NOFOLLOW refuses a symbolic link in the lock file's place.
  const int descriptor = ::open((staging / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (descriptor < 0) return -1;
  int locked = 0;
  do {
    locked = ::flock(descriptor, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

// Owns the lock's descriptor; closing it releases the lock. It cannot be copied, since two owners
// would close the same descriptor twice. A descriptor of -1 means the lock was not obtained, so
// callers must ask held() first.
class InstallLock {
 public:
  explicit InstallLock(int descriptor) : descriptor_(descriptor) {}
  ~InstallLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;
  bool held() const { return descriptor_ >= 0; }

 private:
  int descriptor_;
};

UpdateError installFailed(std::string detail) { return {UpdateError::Kind::installFailed, std::move(detail)}; }

const std::string* stringValue(const system::PlistDictionary& info, std::string_view key) {
  const auto found = info.find(key);
  return found == info.end() ? nullptr : std::get_if<std::string>(&found->second);
}

// Makes a rename or an exchange in `folder` survive a power cut.
void syncFolder(const fs::path& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  ::fsync(descriptor);
  ::close(descriptor);
}

// Swaps the two names atomically, so neither path is missing at any moment. Both must exist and be
// on the same file system. A second call with the same arguments undoes the first, which is how a
// rollback works. Each parent folder is synced because the rename changes an entry in both.
Result<Void> exchange(const fs::path& a, const fs::path& b) {
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    return installFailed("the bundles cannot be exchanged");
  }
  syncFolder(a.parent_path());
  syncFolder(b.parent_path());
  return Void{};
}

// Falls back to the bundle's name without its extension when the plist names no program: "App.app"
// gives Contents/MacOS/App.
fs::path executableOf(const fs::path& bundle) {
  const auto info = system::readPlistDictionary(bundle / "Contents" / "Info.plist");
  const std::string* name = info ? stringValue(*info, "CFBundleExecutable") : nullptr;
  return bundle / "Contents" / "MacOS" / (name ? *name : bundle.stem().string());
}

// Returns the child's process id, or -1 when it cannot be started. The child gets a session of its
// own, an empty signal mask and /dev/null as its input, but keeps this process's environment. It
// is still a child of this process, so startsWithin can wait for it.
pid_t spawnDetached(const fs::path& executable) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  const std::string program = executable.string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

}  // namespace

fs::path stagingFolderFor(const fs::path& installedBundle) {
  // A trailing slash leaves the path without a file name, so it is taken off first: both
  // "/Apps/App.app" and "/Apps/App.app/" give "/Apps/.App.app.update".
  const fs::path bundle = installedBundle.has_filename() ? installedBundle : installedBundle.parent_path();
  return bundle.parent_path() / ("." + bundle.filename().string() + ".update");
}

Result<Void> prepareStagingFolder(const fs::path& folder) {
  // A folder that exists already is accepted here, since the checks below apply to old and new
  // alike.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return UpdateError{UpdateError::Kind::configuration, "the staging folder cannot be made"};
  }
  struct stat status {};
  // lstat does not follow links, so a symbolic link to a folder fails the S_ISDIR test. The mask
  // 077 refuses every group and world permission, reading included: 0700 passes, 0750 does not.
  if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
      (status.st_mode & 077) != 0) {
    return UpdateError{UpdateError::Kind::configuration, "the staging folder is not ours alone"};
  }
  return Void{};
}

Result<Void> checkBundle(const fs::path& bundle, const std::string& build, const std::string& identifier) {
  const auto info = system::readPlistDictionary(bundle / "Contents" / "Info.plist");
  if (!info) return UpdateError{UpdateError::Kind::bundleMismatch, "the bundle has no Info.plist"};
  const std::string* version = stringValue(*info, "CFBundleVersion");
  const std::string* bundleIdentifier = stringValue(*info, "CFBundleIdentifier");
  const std::string* executable = stringValue(*info, "CFBundleExecutable");
  if (!version || *version != build) return UpdateError{UpdateError::Kind::bundleMismatch, "not the announced build"};
  if (!bundleIdentifier || *bundleIdentifier != identifier) {
    return UpdateError{UpdateError::Kind::bundleMismatch, "not this application"};
  }
  // The name must stay within Contents/MacOS, hence no slash and no "..". A lone "." gets past
  // this line but names a folder, which the regular file test below refuses.
  if (!executable || executable->empty() || executable->find('/') != std::string::npos || *executable == "..") {
    return UpdateError{UpdateError::Kind::bundleMismatch, "no program named"};
  }
  struct stat status {};
  const fs::path program = bundle / "Contents" / "MacOS" / *executable;
  // A symbolic link is refused even if it leads to a program, and the owner's execute bit must be
  // set.
  if (::lstat(program.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || (status.st_mode & 0100) == 0) {
    return UpdateError{UpdateError::Kind::bundleMismatch, "the program is missing"};
  }
  return Void{};
}

std::string InstallPlan::encode() const {
  return nlohmann::json{{"installedBundle", installedBundle.string()},
                        {"archive", archive.string()},
                        {"length", length},
                        {"signature", signature},
                        {"publicKey", publicKey},
                        {"build", build},
                        {"bundleIdentifier", bundleIdentifier},
                        {"relaunch", relaunch},
                        {"startWindowSeconds", startWindowSeconds}}
      .dump();
}

Result<InstallPlan> InstallPlan::decode(const std::string& text) {
  // With exceptions turned off, malformed text yields a discarded value. That is no object, so the
  // next line catches it together with valid JSON of another type, such as a list.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return installFailed("the plan is not JSON");
  InstallPlan plan;
  // at() throws for a missing key and get() for a value of the wrong type; both end in the same
  // error. Keys that are not asked for are ignored.
  try {
    plan.installedBundle = json.at("installedBundle").get<std::string>();
    plan.archive = json.at("archive").get<std::string>();
    plan.length = json.at("length").get<std::uint64_t>();
    plan.signature = json.at("signature").get<std::string>();
    plan.publicKey = json.at("publicKey").get<std::string>();
    plan.build = json.at("build").get<std::string>();
    plan.bundleIdentifier = json.at("bundleIdentifier").get<std::string>();
    plan.relaunch = json.at("relaunch").get<bool>();
    plan.startWindowSeconds = json.at("startWindowSeconds").get<double>();
  } catch (const nlohmann::json::exception&) {
    return installFailed("the plan lacks a value");
  }
  // A relative path would depend on the working directory of whichever process carries out the
  // plan.
  if (!plan.installedBundle.is_absolute() || !plan.archive.is_absolute()) return installFailed("relative paths");
  return plan;
}

const char* nameOf(InstallStep step) {
  switch (step) {
    case InstallStep::verifyArchive: return "verifyArchive";
    case InstallStep::unpack: return "unpack";
    case InstallStep::checkBundle: return "checkBundle";
    case InstallStep::exchange: return "exchange";
    case InstallStep::launch: return "launch";
    case InstallStep::rollBack: return "rollBack";
    case InstallStep::cleanUp: return "cleanUp";
  }
  return "";
}

bool launchBundle(const fs::path& bundle) { return spawnDetached(executableOf(bundle)) >= 0; }

bool startsWithin(const fs::path& executable, double windowSeconds) {
  const pid_t pid = spawnDetached(executable);
  if (pid < 0) return false;
  // The child has not been waited for yet, so its id cannot pass to another process, even if it
  // has already ended. The descriptor becomes readable when it ends.
  const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool ended = false;
  if (descriptor >= 0) {
    pollfd watch{descriptor, POLLIN, 0};
    int ready = 0;
    do {
      // poll counts in milliseconds: a window of 10.0 seconds becomes 10000. It returns early if
      // the program ends sooner.
      ready = ::poll(&watch, 1, static_cast<int>(windowSeconds * 1000));
    } while (ready < 0 && errno == EINTR);
    ::close(descriptor);
    ended = ready > 0;
  }
  if (!ended) return true;
  int status = 0;
  // The program has ended, so this collects its status without a real wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Only exit code 0 counts as started; another code or death by a signal does not.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Result<InstallOutcome> installUpdate(const InstallPlan& plan, const std::function<void(InstallStep)>& onStep) {
  const auto step = [&](InstallStep s) {
    if (onStep) onStep(s);
  };
  const fs::path installed = plan.installedBundle;
  const fs::path staging = stagingFolderFor(installed);
  const fs::path swap = staging / kSwapFolder;
  const fs::path incoming = swap / installed.filename();
  // The lock file lies in the staging folder, so the folder has to be there and checked before the
  // lock can be taken.
  if (auto ready = prepareStagingFolder(staging); ready.isFailure()) return ready.error();
  // Waits for another install to finish. The lock is held until this function returns, by
  // whichever path, and so covers the watch over the new program and any rollback.
  const InstallLock lock(lockInstalls(staging, true));
  if (!lock.held()) return installFailed("the install lock cannot be taken");

  step(InstallStep::verifyArchive);
  auto verifier = SignatureVerifier::fromPublicKeyText(plan.publicKey);
  if (verifier.isFailure()) return verifier.error();
  // Checked and unpacked from one sealed copy: the staging folder's file may
  // be replaced at any moment after it was read.
  auto archive = SealedArchive::copyOf(plan.archive, plan.length);
  if (archive.isFailure()) return archive.error();
  if (auto valid = verifier->verify(*archive, plan.signature); valid.isFailure()) return valid.error();

  step(InstallStep::unpack);
  std::error_code ignored;
  // Clears what an earlier install left. Should something remain, the mkdir below fails, so
  // unpacking always begins in a new, empty folder.
  fs::remove_all(swap, ignored);
  if (::mkdir(swap.c_str(), 0700) != 0) return installFailed("the swap folder cannot be made");
  if (auto unpacked = unpackArchive(*archive, swap, installed.filename().string()); unpacked.isFailure()) {
    fs::remove_all(swap, ignored);
    return unpacked.error();
  }

  step(InstallStep::checkBundle);
  if (auto whole = checkBundle(incoming, plan.build, plan.bundleIdentifier); whole.isFailure()) {
    fs::remove_all(swap, ignored);
    return whole.error();
  }

  step(InstallStep::exchange);
  if (auto swapped = exchange(installed, incoming); swapped.isFailure()) {
    fs::remove_all(swap, ignored);
    return swapped.error();
  }
  // From here the installed path holds the new bundle and `incoming` the old
  // one, kept until the new one has started.
  if (!plan.relaunch) {
    fs::remove(plan.archive, ignored);
    return InstallOutcome::installed;
  }

  step(InstallStep::launch);
  if (!startsWithin(executableOf(installed), plan.startWindowSeconds)) {
    step(InstallStep::rollBack);
    // If this exchange fails, the swap folder is left alone, because it holds the only copy of the
    // old bundle.
    if (auto back = exchange(installed, incoming); back.isFailure()) return back.error();
    fs::remove_all(swap, ignored);
    fs::remove(plan.archive, ignored);
    spawnDetached(executableOf(installed));
    return InstallOutcome::rolledBack;
  }

  step(InstallStep::cleanUp);
  // Removes items by name and leaves the lock file, which this install still holds.
  fs::remove_all(swap, ignored);
  fs::remove(plan.archive, ignored);
  fs::remove(staging / kPlanFile, ignored);
  return InstallOutcome::relaunched;
}

void finishInterruptedInstall(const fs::path& installedBundle) {
  const fs::path staging = stagingFolderFor(installedBundle);
  if (!fs::is_directory(staging)) return;
  // Does not wait, so that a starting application is not held up by a running install.
  const InstallLock lock(lockInstalls(staging, false));
  // An install still running cleans up after itself.
  if (!lock.held()) return;
  std::error_code ignored;
  for (const auto& child : fs::directory_iterator(staging, ignored)) {
    // The lock file stays: were it removed, another process could create and lock a new file of
    // that name while this lock is still held.
    if (child.path().filename() != kLockFile) fs::remove_all(child.path(), ignored);
  }
}

fs::path planFileFor(const fs::path& installedBundle) { return stagingFolderFor(installedBundle) / kPlanFile; }

}  // namespace vessora::update
