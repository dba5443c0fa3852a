#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/base/result.h"

namespace vessora::update {

// The folder beside the installed bundle where updates are staged: on the
// same file system, so the bundle can be exchanged in one step.
std::filesystem::path stagingFolderFor(const std::filesystem::path& installedBundle);
// Makes the staging folder (mode 0700) when missing, and checks that it is a
// real folder of ours that nobody else can write to.
Result<Void> prepareStagingFolder(const std::filesystem::path& folder);

// Whether `bundle` is a whole bundle of build `build` of the application
// `identifier`: an Info.plist saying so, and its program a regular file.
Result<Void> checkBundle(const std::filesystem::path& bundle, const std::string& build,
                         const std::string& identifier);

// What installing on quit needs; written by the application before it quits
// and carried out by the install program once it has.
struct InstallPlan {
  std::filesystem::path installedBundle;
  std::filesystem::path archive;
  std::uint64_t length = 0;
  std::string signature;
  std::string publicKey;
  std::string build;
  std::string bundleIdentifier;
  // Start the new bundle afterwards (and watch it start).
  bool relaunch = false;
  // How long a relaunched bundle must keep running (or end successfully
  // within) to count as started.
  double startWindowSeconds = 10.0;

  std::string encode() const;
  static Result<InstallPlan> decode(const std::string& text);
};

// The steps of an install, in order; the observer hears of each before it
// runs.
enum class InstallStep { verifyArchive, unpack, checkBundle, exchange, launch, rollBack, cleanUp };
inline constexpr InstallStep kInstallSteps[] = {InstallStep::verifyArchive, InstallStep::unpack,
                                                InstallStep::checkBundle,   InstallStep::exchange,
                                                InstallStep::launch,        InstallStep::rollBack,
                                                InstallStep::cleanUp};
const char* nameOf(InstallStep step);

enum class InstallOutcome {
  // Exchanged; the old bundle waits in the staging folder until the new one
  // has started once.
  installed,
  // Exchanged, relaunched and seen to start.
  relaunched,
  // The new bundle did not start: the old one is back (and relaunched).
  rolledBack,
};

// Verifies the archive again, unpacks it afresh, checks the bundle and
// exchanges it with the installed one in one rename. A process killed at any
// moment leaves a whole bundle, old or new, at the installed path.
Result<InstallOutcome> installUpdate(const InstallPlan& plan, const std::function<void(InstallStep)>& onStep = {});

// Where the application writes the plan for the install program.
std::filesystem::path planFileFor(const std::filesystem::path& installedBundle);

// Run by the application at start: whatever bundle it started from has
// proved it starts, so everything an earlier check or install left in the
// staging folder (the old bundle, a half-unpacked new one, archives, the
// plan) goes; the next check stages afresh. Nothing goes while an install
// runs: it may still be watching this very start, and roll back.
void finishInterruptedInstall(const std::filesystem::path& installedBundle);

// Starts the bundle's program in a session of its own, without waiting;
// false when it cannot be started.
bool launchBundle(const std::filesystem::path& bundle);

// Starts `executable` in a session of its own and waits up to `window`
// seconds: true when it is still running then or ended successfully.
bool startsWithin(const std::filesystem::path& executable, double windowSeconds);

}  // namespace vessora::update
