#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/update/appcast.h"

namespace vessora::dispatch {
class Queue;
class Timer;
}  // namespace vessora::dispatch

namespace vessora::update {

class SealedArchive;

// What the running application is and where it lives.
struct UpdaterEnvironment {
  std::filesystem::path installedBundle;
  std::string currentBuild;
  std::string bundleIdentifier;
  // Compared with the minimum system version of each release.
  std::string systemVersion;
  // Trust these authorities instead of the system's (tests, deployments
  // with their own feed host).
  std::optional<std::string> caFile;
  // The program that installs once the application has quit.
  std::filesystem::path installProgram;
  // Seconds between scheduled checks; zero schedules none.
  double checkIntervalSeconds = 24 * 60 * 60;
  // When the last check ran (seconds since 1970), kept across launches so
  // that an application restarted every day still checks once a day.
  std::function<std::optional<double>()> lastCheckDate;
  std::function<void(double)> setLastCheckDate;
  // How long a relaunched bundle must keep running to count as started.
  double startWindowSeconds = 10.0;
  // Where releases are downloaded and checked; empty: beside the installed
  // bundle, on its file system.
  std::filesystem::path stagingFolder;
  // Set for a bundle this process cannot replace (installed root-owned):
  // the verified archive is handed to root, which checks it again and
  // exchanges the bundle, when the person chooses to install. Blocks; runs
  // on the updater's own queue.
  std::function<Result<Void>(const SealedArchive& archive, const std::string& signature, const std::string& build)>
      privilegedInstall;
};

// The application's answers to the updater's questions and what it hears
// of its progress. Called on the main thread.
class UpdaterDelegate {
 public:
  virtual ~UpdaterDelegate() = default;
  virtual std::string feedURLString() = 0;
  // The public key archives are checked against (see SignatureVerifier).
  virtual std::string decryptionPassword() = 0;
  // The application is about to be quit so the update can be installed and
  // the new version started; the application runs its quit sequence.
  virtual void updaterWillRelaunchApplication() = 0;
  // Whether the staged update may be installed when the application quits.
  // `immediateInstallation` would quit, install and relaunch at once.
  virtual bool willInstallUpdateOnQuit(const AppcastItem& item, std::function<void()> immediateInstallation) = 0;
  virtual void didAbortWithError(const Error&) {}
  virtual void failedToDownloadUpdate(const AppcastItem&, const Error&) {}
  virtual void didFindValidUpdate(const AppcastItem&) {}
  virtual void didNotFindUpdate() {}
};

enum class UpdateChoice { installAndRelaunch, installOnQuit, later };

// What people see of the updater. Called on the main thread.
class UserDriver {
 public:
  virtual ~UserDriver() = default;
  // A verified update is staged; `reply` takes the person's choice once.
  virtual void showUpdateFound(const AppcastItem& item, const std::string& releaseNotes,
                               std::function<void(UpdateChoice)> reply) = 0;
  // After a check the person asked for.
  virtual void showUpToDate() = 0;
  virtual void showUpdaterError(const Error& error) = 0;
};

struct CheckOutcome;

// A release downloaded into the staging folder, its length and signature
// checked and its bundle seen to be the announced build of this application.
struct StagedUpdate {
  AppcastItem item;
  std::filesystem::path archive;
  std::string releaseNotes;
};

// Checks the feed (by hand or on a schedule), stages the best release and
// installs it when the application quits, if the person chose so. Main
// thread only; transfers and unpacking run on a queue of its own.
class Updater : public std::enable_shared_from_this<Updater> {
 public:
  static std::shared_ptr<Updater> make(UpdaterEnvironment environment, std::weak_ptr<UpdaterDelegate> delegate,
                                       std::shared_ptr<UserDriver> userDriver);
  ~Updater();

  // Takes the feed address and the key from the delegate, clears what an
  // earlier run left in the staging folder and schedules checks. Fails (and
  // checks stay refused) when the feed is not HTTPS or the key is unusable.
  Result<Void> start();
  // A check the person asked for: its outcome is shown either way.
  void checkForUpdates();
  // A scheduled check: shown only when it finds an update.
  void checkForUpdatesInBackground();
  bool sessionInProgress() const { return checking_; }

  const std::optional<StagedUpdate>& stagedUpdate() const { return staged_; }
  // Whether quitting installs the staged update, and relaunches after.
  bool installsOnQuit() const { return armed_.has_value(); }
  bool relaunchesAfterInstall() const { return armed_.value_or(false); }

  // The application quits: hands an armed install to the install program,
  // which waits for this process to end (or, when root installed already,
  // has it start the new bundle once this process has ended).
  void applicationWillTerminate();

 private:
  struct Configuration;
  Updater(UpdaterEnvironment environment, std::weak_ptr<UpdaterDelegate> delegate,
          std::shared_ptr<UserDriver> userDriver);
  void check(bool userInitiated);
  void finishCheck(CheckOutcome outcome);
  void offerStaged();
  void scheduleChecks();
  void choose(UpdateChoice choice);
  void installPrivileged(bool relaunch);
  void finishPrivileged(const Result<Void>& installed, bool relaunch);

  UpdaterEnvironment environment_;
  std::weak_ptr<UpdaterDelegate> delegate_;
  std::shared_ptr<UserDriver> userDriver_;
  std::shared_ptr<const Configuration> configuration_;
  std::shared_ptr<dispatch::Queue> workQueue_;
  std::shared_ptr<dispatch::Timer> timer_;
  bool checking_ = false;
  bool userWaiting_ = false;
  std::optional<StagedUpdate> staged_;
  // Present when quitting installs; the value says whether to relaunch.
  std::optional<bool> armed_;
  // Root is installing, or has installed and the new bundle is started
  // once this process has quit.
  bool installingPrivileged_ = false;
  bool relaunchAfterQuit_ = false;
};

}  // namespace vessora::update
