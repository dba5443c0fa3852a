/*
 * Finds a newer release in an HTTPS feed, stages a verified archive of it, offers it to the person
 * and has it installed. start() must succeed first, as it stores the configuration that checks and
 * installs rely on. A check runs on a serial work queue with copies of what it needs, and its
 * outcome returns to the main queue, where staged_ is replaced. Accepting an offer normally arms
 * the update, and applicationWillTerminate() hands it to a separate install program; with a
 * privilegedInstall function the install runs while the application is open. Queued work and
 * callbacks hold the Updater weakly.
 */
#include "platform/update/updater.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/timer.h"
#include "platform/system/atomic_file.h"
#include "platform/update/archive_unpacker.h"
#include "platform/update/installer.h"
#include "platform/update/sealed_archive.h"
#include "platform/update/secure_download.h"
#include "platform/update/signature.h"
#include "platform/update/update_error.h"

// Passed to posix_spawn so that the install program gets this process's environment.
extern char** environ;

namespace vessora::update {

namespace fs = std::filesystem;

// Held as a shared constant: a check under way keeps the one it began with even if start() stores
// another. The key text is kept beside the verifier because the install plan carries it as text.
struct Updater::Configuration {
  std::string feedURL;
  std::string publicKey;
  SignatureVerifier verifier;
};

// An outcome with nothing set means there is no newer release. An error without a found item comes
// from the feed; with one, it comes from staging.
struct CheckOutcome {
  std::optional<StagedUpdate> staged;
  // The release found, when staging it failed.
  std::optional<AppcastItem> found;
  std::optional<Error> error;
};

namespace {

// Far above any feed or notes we publish, far below what would hurt.
constexpr std::uint64_t kMaximumFeedLength = 4u << 20;
constexpr std::uint64_t kMaximumNotesLength = 256u << 10;
// The shortest wait before the first check, and the whole wait when no earlier check is known. A
// shorter check interval takes its place.
constexpr double kFirstCheckDelaySeconds = 60;

fs::path stagingOf(const UpdaterEnvironment& environment) {
  return environment.stagingFolder.empty() ? stagingFolderFor(environment.installedBundle) : environment.stagingFolder;
}

// Downloads, verifies and test-unpacks `item` into the staging folder.
Result<fs::path> stage(const AppcastItem& item, const UpdaterEnvironment& environment,
                       const SignatureVerifier& verifier) {
  const fs::path staging = stagingOf(environment);
  // Fails without discard, since nothing has been written for this item yet.
  if (auto ready = prepareStagingFolder(staging); ready.isFailure()) return ready.error();
  const fs::path archive = staging / ("update-" + item.build + ".archive");
  const fs::path unpacked = staging / "check";
  std::error_code ignored;
  // Clears what an earlier or interrupted check left under the same names. The mkdir below would
  // fail on an existing folder.
  fs::remove(archive, ignored);
  fs::remove_all(unpacked, ignored);
  // Each later failure goes through here, so a failed stage leaves neither the archive nor the
  // unpacked copy behind.
  const auto discard = [&](const Error& error) -> Result<fs::path> {
    fs::remove(archive, ignored);
    fs::remove_all(unpacked, ignored);
    return error;
  };

  auto downloaded = downloadHttps(item.enclosure.url, archive, {environment.caFile, item.enclosure.length});
  if (downloaded.isFailure()) return discard(downloaded.error());
  // Nothing is unpacked before the signature holds, and what is unpacked is
  // the copy that was checked.
  auto sealed = SealedArchive::copyOf(archive, item.enclosure.length);
  if (sealed.isFailure()) return discard(sealed.error());
  if (auto valid = verifier.verify(*sealed, item.enclosure.signature); valid.isFailure()) {
    return discard(valid.error());
  }
  // mkdir fails if anything already has this name, a link included, so unpacking starts in a new
  // folder that only this user can enter.
  if (::mkdir(unpacked.c_str(), 0700) != 0) {
    return discard(UpdateError{UpdateError::Kind::installFailed, "the check folder cannot be made"});
  }
  const std::string bundleName = environment.installedBundle.filename().string();
  if (auto done = unpackArchive(*sealed, unpacked, bundleName); done.isFailure()) return discard(done.error());
  // A signed archive of an older build behind a newer build number in the
  // feed would be a downgrade: the bundle itself must say it is that build.
  if (auto whole = checkBundle(unpacked / bundleName, item.build, environment.bundleIdentifier); whole.isFailure()) {
    return discard(whole.error());
  }
  // Unpacking was only a trial. The archive itself is what is kept and later installed.
  fs::remove_all(unpacked, ignored);
  return archive;
}

// Runs on the work queue and uses only its arguments, so it can finish even when the Updater is
// gone.
CheckOutcome runCheck(const std::string& feedURL, const SignatureVerifier& verifier,
                               const UpdaterEnvironment& environment) {
  auto feed = fetchHttps(feedURL, {environment.caFile, kMaximumFeedLength});
  if (feed.isFailure()) return {std::nullopt, std::nullopt, feed.error()};
  auto items = parseAppcast(*feed);
  if (items.isFailure()) return {std::nullopt, std::nullopt, items.error()};
  auto best = bestUpdate(*items, environment.currentBuild, environment.systemVersion);
  if (!best) return {};
  auto archive = stage(*best, environment, verifier);
  // The item goes along with the error, which lets finishCheck() tell the delegate which release
  // could not be staged.
  if (archive.isFailure()) return {std::nullopt, best, archive.error()};
  std::string notes;
  if (!best->releaseNotesLink.empty()) {
    // Notes are shown as plain text; without them the update still stands.
    auto fetched = fetchHttps(best->releaseNotesLink, {environment.caFile, kMaximumNotesLength});
    if (fetched.isSuccess()) notes = std::move(fetched.value());
  }
  return {StagedUpdate{*best, *archive, std::move(notes)}, best, std::nullopt};
}

// The first argument must be the program's path, because posix_spawn does not search PATH. True
// means only that the process was started; its exit is not awaited.
bool spawnInstallProgram(const std::vector<std::string>& arguments) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own detaches the program from the application's session and terminal, as it
  // has to go on after the application quits.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  // posix_spawn wants non-const pointers. They point into `arguments`, which outlives the call,
  // and the list must end in a null.
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const bool started = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return started;
}

}  // namespace

// The object has to be owned by a shared_ptr from the start, or weak_from_this() would give the
// callbacks an empty pointer.
std::shared_ptr<Updater> Updater::make(UpdaterEnvironment environment, std::weak_ptr<UpdaterDelegate> delegate,
                                       std::shared_ptr<UserDriver> userDriver) {
  return std::shared_ptr<Updater>(new Updater(std::move(environment), std::move(delegate), std::move(userDriver)));
}

Updater::Updater(UpdaterEnvironment environment, std::weak_ptr<UpdaterDelegate> delegate,
                 std::shared_ptr<UserDriver> userDriver)
    : environment_(std::move(environment)),
      delegate_(std::move(delegate)),
      userDriver_(std::move(userDriver)),
      workQueue_(dispatch::Queue::serial("update.check")) {}

Updater::~Updater() {
  if (timer_) timer_->invalidate();
}

// configuration_ is set only once the address and the key have been accepted. Until then check()
// refuses to run, and a failed repeat leaves the earlier configuration in place.
Result<Void> Updater::start() {
  auto delegate = delegate_.lock();
  if (!delegate) return UpdateError{UpdateError::Kind::configuration, "no delegate"};
  const std::string feedURL = delegate->feedURLString();
  if (!feedURL.starts_with("https://")) {
    return UpdateError{UpdateError::Kind::insecureAddress, "the feed is not an HTTPS address"};
  }
  // What this returns is used as the text of the public key that signatures are verified with.
  const std::string publicKey = delegate->decryptionPassword();
  auto verifier = SignatureVerifier::fromPublicKeyText(publicKey);
  if (verifier.isFailure()) return verifier.error();
  configuration_ = std::make_shared<const Configuration>(Configuration{feedURL, publicKey, *verifier});
  if (environment_.privilegedInstall) {
    // Root installs at once and leaves nothing beside the bundle: only what
    // an earlier check downloaded may be here.
    std::error_code ignored;
    for (const auto& child : fs::directory_iterator(stagingOf(environment_), ignored)) {
      fs::remove_all(child.path(), ignored);
    }
  } else {
    finishInterruptedInstall(environment_.installedBundle);
  }
  // An interval of zero or less means no scheduled checks. A repeated start() keeps the timer it
  // already has.
  if (environment_.checkIntervalSeconds > 0 && !timer_) scheduleChecks();
  return Void{};
}

void Updater::scheduleChecks() {
  const auto seconds = [](double value) {
    return std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(value));
  };
  const double interval = environment_.checkIntervalSeconds;
  // Wall-clock seconds since the epoch, the same scale in which check() hands over the date of the
  // last check.
  const double now = std::chrono::duration<double>(dispatch::date().time_since_epoch()).count();
  const auto last = environment_.lastCheckDate ? environment_.lastCheckDate() : std::nullopt;
  // Due an interval after the last check, but not while the application is
  // still starting, nor later than an interval from now (a clock set back
  // must not postpone checks for good).
  const double soonest = std::min(kFirstCheckDelaySeconds, interval);
  // With an interval of 86400, a check 80000 seconds ago gives 6400. One 100000 seconds ago gives
  // -13600, raised to 60; one dated 5000 seconds ahead gives 91400, lowered to 86400.
  const double first = last ? std::clamp(*last + interval - now, soonest, interval) : soonest;
  // This timer fires once, after the computed wait, and then puts a repeating one in its place.
  // Neither keeps the Updater alive.
  timer_ = dispatch::Timer::scheduled(seconds(first), false, [weak = weak_from_this(), seconds, interval](dispatch::Timer&) {
    auto self = weak.lock();
    if (!self) return;
    self->checkForUpdatesInBackground();
    self->timer_ = dispatch::Timer::scheduled(seconds(interval), true, [weak](dispatch::Timer& timer) {
      if (auto alive = weak.lock()) {
        alive->checkForUpdatesInBackground();
      } else {
        timer.invalidate();
      }
    });
  });
}

void Updater::checkForUpdates() { check(true); }

void Updater::checkForUpdatesInBackground() { check(false); }

// Background checks stay silent about errors and about finding nothing; a check the person asked
// for reports both.
void Updater::check(bool userInitiated) {
  if (!configuration_) {
    if (userInitiated && userDriver_) {
      userDriver_->showUpdaterError(UpdateError{UpdateError::Kind::configuration, "the updater did not start"});
    }
    return;
  }
  if (installingPrivileged_) return;
  // An armed install keeps its archive, which a new check would replace; the
  // person who asks is shown the update that waits instead.
  if (armed_) {
    if (userInitiated) offerStaged();
    return;
  }
  // Someone who asks while a background check is running joins it: the flag makes finishCheck()
  // report to them, and no second check starts.
  userWaiting_ = userWaiting_ || userInitiated;
  if (checking_) return;
  checking_ = true;
  if (environment_.setLastCheckDate) {
    // Recorded when the check begins, so a failed check also counts towards the interval.
    environment_.setLastCheckDate(std::chrono::duration<double>(dispatch::date().time_since_epoch()).count());
  }
  // The configuration and environment are captured by value, so the work queue does not read
  // members that the main queue may change.
  workQueue_->async([weak = weak_from_this(), configuration = configuration_, environment = environment_] {
    auto outcome = runCheck(configuration->feedURL, configuration->verifier, environment);
    dispatch::Queue::main().async([weak, outcome = std::move(outcome)]() mutable {
      if (auto self = weak.lock()) self->finishCheck(std::move(outcome));
    });
  });
}

void Updater::finishCheck(CheckOutcome outcome) {
  checking_ = false;
  // Read and cleared in one step, so the next background check does not inherit the request.
  const bool userInitiated = std::exchange(userWaiting_, false);
  // The check may have replaced or removed what an earlier one staged.
  staged_.reset();
  auto delegate = delegate_.lock();
  if (outcome.error) {
    // A staging failure reaches the delegate twice, first with the item and then as a general
    // abort. A feed failure sends only the second.
    if (delegate && outcome.found) delegate->failedToDownloadUpdate(*outcome.found, *outcome.error);
    if (delegate) delegate->didAbortWithError(*outcome.error);
    if (userInitiated && userDriver_) userDriver_->showUpdaterError(*outcome.error);
    return;
  }
  if (!outcome.staged) {
    if (delegate) delegate->didNotFindUpdate();
    if (userInitiated && userDriver_) userDriver_->showUpToDate();
    return;
  }
  staged_ = std::move(outcome.staged);
  if (delegate) delegate->didFindValidUpdate(staged_->item);
  // A found update is offered after background checks as well.
  offerStaged();
}

void Updater::offerStaged() {
  if (!userDriver_ || !staged_) return;
  userDriver_->showUpdateFound(staged_->item, staged_->releaseNotes,
                               [weak = weak_from_this(), answered = std::make_shared<bool>(false)](UpdateChoice c) {
                                 // The flag is shared by copies of the callback, so only the first
                                 // answer counts, however often the driver calls it.
                                 if (std::exchange(*answered, true)) return;
                                 if (auto self = weak.lock()) self->choose(c);
                               });
}

void Updater::choose(UpdateChoice choice) {
  // The staged update may be gone by the time an answer or a delegate's callback arrives; the
  // choice is then ignored.
  if (!staged_) return;
  auto delegate = delegate_.lock();
  if (environment_.privilegedInstall) {
    // The person is asked for root now, while the application can still
    // say what became of it; the running program keeps its open files.
    if (choice == UpdateChoice::installAndRelaunch) installPrivileged(true);
    // Here the install happens right away, without a relaunch, if the delegate agrees. Without a
    // delegate or its consent nothing is done.
    if (choice == UpdateChoice::installOnQuit && delegate &&
        delegate->willInstallUpdateOnQuit(staged_->item, [weak = weak_from_this()] {
          if (auto self = weak.lock()) self->choose(UpdateChoice::installAndRelaunch);
        })) {
      installPrivileged(false);
    }
    return;
  }
  switch (choice) {
    case UpdateChoice::later:
      return;
    case UpdateChoice::installAndRelaunch:
      // armed_ has three states: empty for nothing to install, false for install on quit, true for
      // install and relaunch. It is set before the delegate is told, as the delegate may quit the
      // application at once.
      armed_ = true;
      if (delegate) delegate->updaterWillRelaunchApplication();
      return;
    case UpdateChoice::installOnQuit: {
      if (!delegate) return;
      auto immediately = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->choose(UpdateChoice::installAndRelaunch);
      };
      // Keeps true if a relaunch was already chosen, for instance by the delegate calling
      // `immediately` before it returned.
      if (delegate->willInstallUpdateOnQuit(staged_->item, immediately)) armed_ = armed_.value_or(false);
      return;
    }
  }
}

// staged_ must be set, which choose() has checked. The work gets its own copy, because a check
// that finishes meanwhile may reset the member.
void Updater::installPrivileged(bool relaunch) {
  if (installingPrivileged_ || !configuration_) return;
  installingPrivileged_ = true;
  workQueue_->async([weak = weak_from_this(), staged = *staged_, configuration = configuration_,
                     install = environment_.privilegedInstall, relaunch] {
    // Checked once more before anyone is asked for root: the download may
    // have been changed since it was staged.
    auto installed = [&]() -> Result<Void> {
      auto sealed = SealedArchive::copyOf(staged.archive, staged.item.enclosure.length);
      if (sealed.isFailure()) return sealed.error();
      if (auto valid = configuration->verifier.verify(*sealed, staged.item.enclosure.signature); valid.isFailure()) {
        return valid.error();
      }
      // The installer gets the sealed copy that has just been verified, not the path of the
      // download.
      return install(*sealed, staged.item.enclosure.signature, staged.item.build);
    }();
    dispatch::Queue::main().async([weak, installed = std::move(installed), relaunch] {
      if (auto self = weak.lock()) self->finishPrivileged(installed, relaunch);
    });
  });
}

void Updater::finishPrivileged(const Result<Void>& installed, bool relaunch) {
  installingPrivileged_ = false;
  auto delegate = delegate_.lock();
  if (installed.isFailure()) {
    // The bundle is as it was; the person hears that nothing was installed.
    if (delegate) delegate->didAbortWithError(installed.error());
    if (userDriver_) userDriver_->showUpdaterError(installed.error());
    return;
  }
  std::error_code ignored;
  // A check that was still running when the install began may have cleared this in the meantime.
  if (staged_) {
    fs::remove(staged_->archive, ignored);
    // The installed bundle is that build now: later checks compare with it.
    environment_.currentBuild = staged_->item.build;
  }
  staged_.reset();
  // Without a relaunch the old program simply runs on until the person quits it.
  if (!relaunch) return;
  // Set before the delegate is told, since quitting leads to applicationWillTerminate(), which
  // reads it.
  relaunchAfterQuit_ = true;
  if (delegate) delegate->updaterWillRelaunchApplication();
}

// After a privileged install only the relaunch is left to do. Otherwise an armed update is written
// out as a plan and the install program is started on it.
void Updater::applicationWillTerminate() {
  if (relaunchAfterQuit_) {
    relaunchAfterQuit_ = false;
    spawnInstallProgram({environment_.installProgram.string(), "--relaunch", environment_.installedBundle.string(),
                         "--wait-pid", std::to_string(::getpid())});
    return;
  }
  if (!armed_ || !staged_ || !configuration_) return;
  InstallPlan plan;
  plan.installedBundle = environment_.installedBundle;
  plan.archive = staged_->archive;
  plan.length = staged_->item.enclosure.length;
  plan.signature = staged_->item.enclosure.signature;
  plan.publicKey = configuration_->publicKey;
  plan.build = staged_->item.build;
  plan.bundleIdentifier = environment_.bundleIdentifier;
  // Of the two armed states, only true brings the application back after the install.
  plan.relaunch = *armed_;
  plan.startWindowSeconds = environment_.startWindowSeconds;
  const fs::path planFile = planFileFor(environment_.installedBundle);
  // Disarmed before anything is started, so a second call cannot launch a second install.
  armed_.reset();
  // The plan must be complete on disk before the program that reads it starts. If it cannot be
  // written, no install is started.
  if (!system::writeFileAtomically(planFile, plan.encode(), 0600)) return;
  spawnInstallProgram({environment_.installProgram.string(), "--plan", planFile.string(), "--wait-pid",
                 std::to_string(::getpid())});
}

}  // namespace vessora::update
