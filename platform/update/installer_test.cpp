/*
 * Runs real installs on small bundles in a temporary folder and compares digests of whole bundle
 * trees to tell which one is installed. The fixture installs build 100, and staging packs and
 * signs build 200 with a throwaway key and returns the matching plan. The bundles' programs append
 * their build to a shared start log, so its text shows which ones ran and in what order. Beyond
 * plain installs and rollbacks, the tests alter the plan or archive, swap the archive while
 * installs run, and kill an install at each of its steps.
 */
#include "platform/update/installer.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/base/file_contents.h"
#include "platform/update/test/update_fixtures.h"
#include "platform/update/update_error.h"
#include "testing/eventually.h"
#include "testing/temp_folder.h"

extern char** environ;

namespace vessora::update {
namespace {

namespace fs = std::filesystem;
using test::leftovers;
using test::ThrowawayKey;

constexpr const char* kIdentifier = "io.vessora.main";

// Waits for a process the test does not own (a relaunched bundle).
bool eventually(const std::function<bool()>& holds) {
  return testing::eventually(holds, std::chrono::seconds(5), std::chrono::milliseconds(25));
}

class InstallerTest : public ::testing::Test {
 protected:
  InstallerTest() {
    // The old bundle's digest is taken before any install, so later comparisons can show that it
    // is untouched or has come back whole.
    test::writeBundle(installed_, "100", kIdentifier, startLog_);
    oldDigest_ = test::treeDigest(installed_);
  }

  // Stages an archive of a new bundle made by `make` and returns the plan.
  InstallPlan stage(const std::function<void(const fs::path&)>& make, bool relaunch = true) {
    // The folder has the installed bundle's name, because installUpdate unpacks only an archive
    // whose top-level folder is called that.
    const fs::path built = folder_ / "build" / "VessoraVPN.app";
    // Tests may stage more than once, and files of an earlier build would otherwise end up in the
    // next archive.
    fs::remove_all(built.parent_path());
    make(built);
    newDigest_ = test::treeDigest(built);
    EXPECT_TRUE(prepareStagingFolder(stagingFolderFor(installed_)).isSuccess());
    const fs::path archive = stagingFolderFor(installed_) / "update-200.archive";
    test::writeArchive(archive, test::entriesOf(built));
    InstallPlan plan;
    plan.installedBundle = installed_;
    plan.archive = archive;
    plan.length = fs::file_size(archive);
    // Length and signature are taken from the finished archive; a test that changes the file
    // afterwards must adjust the plan itself if it wants either to match.
    plan.signature = key_.sign(archive);
    plan.publicKey = key_.publicKeyText();
    plan.build = "200";
    plan.bundleIdentifier = kIdentifier;
    plan.relaunch = relaunch;
    // The window is an upper limit: the program ends by itself, and startsWithin returns as soon
    // as it does.
    plan.startWindowSeconds = 5;
    return plan;
  }
  InstallPlan stageGood(bool relaunch = true) {
    return stage([&](const fs::path& bundle) { test::writeBundle(bundle, "200", kIdentifier, startLog_); }, relaunch);
  }
  // Tells whether the bundle's program runs and ends with success, without touching the start log
  // that other checks read. It needs a program that is a shell script containing the start log's
  // path, and returns false for one that lacks it.
  bool starts(const fs::path& bundle) {
    std::error_code ignored;
    // An old probe log would make a program that writes nothing look as if it had run.
    fs::remove(probeLog_, ignored);
    const auto info = fileContents(bundle / "Contents" / "Info.plist").value_or("");
    const std::string program = (bundle / "Contents" / "MacOS" / "VessoraVPN").string();
    // The stand-in program writes its build to the start log; run a copy of
    // it that writes to a log of the check's own.
    std::string script = fileContents(program).value_or("");
    const auto at = script.find(startLog_.string());
    if (at == std::string::npos) return false;
    script.replace(at, startLog_.string().size(), probeLog_.string());
    pid_t pid = 0;
    // posix_spawn takes pointers to mutable characters, so these are arrays and not string
    // literals.
    char shell[] = "/bin/sh", flag[] = "-c";
    char* argv[] = {shell, flag, script.data(), nullptr};
    if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Three things must hold: exit code 0, a plist that mentions a version, and some output in the
    // probe log.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && info.find("CFBundleVersion") != std::string::npos &&
           !fileContents(probeLog_).value_or("").empty();
  }

  vessora::testing::TempFolder folder_;
  fs::path installed_ = folder_ / "Applications" / "VessoraVPN.app";
  fs::path startLog_ = folder_ / "started.log";
  fs::path probeLog_ = folder_ / "probe.log";
  ThrowawayKey key_{ThrowawayKey::Kind::ed25519};
  std::string oldDigest_;
  std::string newDigest_;
};

TEST_F(InstallerTest, RelaunchedNewBundleReplacesTheOldOneAndNothingIsLeftBeside) {
  const auto plan = stageGood();
  const auto outcome = installUpdate(plan);
  ASSERT_TRUE(outcome.isSuccess()) << outcome.error().description();
  EXPECT_EQ(*outcome, InstallOutcome::relaunched);
  EXPECT_EQ(test::treeDigest(installed_), newDigest_);
  // A single line shows that the new program was started exactly once and the old one not at all.
  EXPECT_EQ(fileContents(startLog_).value_or(""), "200\n");
  EXPECT_TRUE(leftovers(stagingFolderFor(installed_)).empty());
}

TEST_F(InstallerTest, InstallOnQuitKeepsTheOldBundleUntilTheNewOneHasStarted) {
  const auto plan = stageGood(false);
  ASSERT_EQ(*installUpdate(plan), InstallOutcome::installed);
  EXPECT_EQ(test::treeDigest(installed_), newDigest_);
  // With relaunch off the install exchanges the bundles but starts nothing, so the log is still
  // empty.
  EXPECT_EQ(fileContents(startLog_).value_or(""), "");
  const fs::path kept = stagingFolderFor(installed_) / "swap" / "VessoraVPN.app";
  EXPECT_EQ(test::treeDigest(kept), oldDigest_);
  // Stands for the application's next start, which is what gives up the old bundle.
  finishInterruptedInstall(installed_);
  EXPECT_TRUE(leftovers(stagingFolderFor(installed_)).empty());
}

TEST_F(InstallerTest, TheNextStartLeavesTheOldBundleAloneWhileTheInstallStillRuns) {
  ASSERT_EQ(*installUpdate(stageGood(false)), InstallOutcome::installed);
  const fs::path kept = stagingFolderFor(installed_) / "swap";
  {
    // A flock belongs to an open file, not to a process. This separate open therefore conflicts
    // with the one inside finishInterruptedInstall, although both happen in the test's own
    // process.
    const int running = ::open((stagingFolderFor(installed_) / "install.lock").c_str(), O_RDWR);
    ASSERT_EQ(::flock(running, LOCK_EX), 0);
    finishInterruptedInstall(installed_);
    EXPECT_TRUE(fs::exists(kept));
    ::close(running);
  }
  // With the descriptor closed the lock is free, and the same call now clears the folder.
  finishInterruptedInstall(installed_);
  EXPECT_FALSE(fs::exists(kept));
}

TEST_F(InstallerTest, ANewBundleThatCannotStartIsRolledBackAndTheOldOneRelaunched) {
  const auto plan =
      stage([&](const fs::path& bundle) { test::writeBundle(bundle, "200", kIdentifier, startLog_, 1); });
  ASSERT_EQ(*installUpdate(plan), InstallOutcome::rolledBack);
  EXPECT_EQ(test::treeDigest(installed_), oldDigest_);
  // The log proves that the new program did run before the rollback. The old one is started
  // without a wait, so its line may come after installUpdate has returned.
  EXPECT_TRUE(eventually([&] { return fileContents(startLog_) == "200\n100\n"; }))
      << fileContents(startLog_).value_or("");
}

TEST_F(InstallerTest, AnythingButTheSignedAnnouncedBundleLeavesTheInstalledOneUntouched) {
  const auto newBundle = [&](const std::string& build, const std::string& identifier) {
    return [=, this](const fs::path& bundle) { test::writeBundle(bundle, build, identifier, startLog_); };
  };
  // `make` builds the bundle that gets signed, and `alter` changes the plan or the archive after
  // signing. Between them they reach both the signature check and the check of the unpacked
  // bundle.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::function<void(InstallPlan&)> alter;
    UpdateError::Kind kind;
  };
  // Each case breaks one thing and keeps the rest valid. The appended byte, for example, comes
  // with a length raised by one, so only the signature can refuse it. The build 90 bundle is
  // properly signed, but the plan says 200, so checkBundle has to stop it.
  const Case cases[] = {
      {"signature of another key", newBundle("200", kIdentifier),
       [](InstallPlan& plan) { plan.signature = ThrowawayKey(ThrowawayKey::Kind::ed25519).sign(plan.archive); },
       UpdateError::Kind::badSignature},
      {"archive changed after signing", newBundle("200", kIdentifier),
       [](InstallPlan& plan) { std::ofstream(plan.archive, std::ios::app) << "x"; ++plan.length; },
       UpdateError::Kind::badSignature},
      {"length other than announced", newBundle("200", kIdentifier), [](InstallPlan& plan) { --plan.length; },
       UpdateError::Kind::lengthMismatch},
      {"signed older build behind the new number", newBundle("90", kIdentifier), [](InstallPlan&) {},
       UpdateError::Kind::bundleMismatch},
      {"another application", newBundle("200", "com.example.other"), [](InstallPlan&) {},
       UpdateError::Kind::bundleMismatch},
      {"a bundle without its program",
       [&](const fs::path& bundle) {
         test::writeBundle(bundle, "200", kIdentifier, startLog_);
         fs::remove(bundle / "Contents" / "MacOS" / "VessoraVPN");
       },
       [](InstallPlan&) {}, UpdateError::Kind::bundleMismatch},
  };
  for (const auto& c : cases) {
    auto plan = stage(c.make);
    c.alter(plan);
    const auto outcome = installUpdate(plan);
    ASSERT_TRUE(outcome.isFailure()) << c.name;
    EXPECT_TRUE(outcome.error().is(UpdateError{c.kind})) << c.name << ": " << outcome.error().description();
    EXPECT_EQ(test::treeDigest(installed_), oldDigest_) << c.name;
    // Either the install failed before making the swap folder or it removed the folder on its way
    // out.
    EXPECT_FALSE(fs::exists(stagingFolderFor(installed_) / "swap")) << c.name;
    EXPECT_EQ(fileContents(startLog_).value_or(""), "") << c.name;
  }
}

// A file swapped in the staging folder between the signature check and the
// unpacking must never be what is installed.
TEST_F(InstallerTest, AnArchiveSwappedDuringTheInstallIsNeverInstalled) {
  auto plan = stageGood(false);
  const std::string signedDigest = newDigest_;
  const fs::path good = folder_ / "good.archive";
  fs::copy_file(plan.archive, good);
  // The same build and application, but not signed: only its program differs.
  const fs::path forged = folder_ / "forged" / "VessoraVPN.app";
  // The different log path changes the program's text and so the digest, which is how the two
  // bundles are told apart.
  test::writeBundle(forged, "200", kIdentifier, folder_ / "forged.log");
  const std::string forgedDigest = test::treeDigest(forged);
  const fs::path unsigned_ = folder_ / "unsigned.archive";
  test::writeArchive(unsigned_, test::entriesOf(forged));
  // Equal lengths, so that only the signature tells them apart: zeros after
  // the compressed stream are read as its end.
  const auto length = std::max(fs::file_size(good), fs::file_size(unsigned_));
  fs::resize_file(good, length);
  fs::resize_file(unsigned_, length);
  plan.length = length;
  // Signed after the padding, since the signature has to cover the added zeros too.
  plan.signature = key_.sign(good);

  std::atomic<bool> done = false;
  std::thread swapper([&] {
    const fs::path staging = stagingFolderFor(installed_);
    for (int round = 0; !done; ++round) {
      // A hard link renamed over the archive replaces it in one step, so an install opens one
      // complete file or the other. Even rounds put in the unsigned archive, odd rounds the signed
      // one.
      const fs::path next = staging / ("next-" + std::to_string(round));
      ::link((round % 2 ? good : unsigned_).c_str(), next.c_str());
      ::rename(next.c_str(), plan.archive.c_str());
    }
  });
  int forgedInstalls = 0, signedInstalls = 0;
  for (int install = 0; install < 40; ++install) {
    // A successful install deletes the archive, so the next one waits for the swapper to put
    // another in its place.
    ASSERT_TRUE(fs::exists(plan.archive) || eventually([&] { return fs::exists(plan.archive); }));
    const auto outcome = installUpdate(plan);
    const auto digest = test::treeDigest(installed_);
    if (digest == forgedDigest) ++forgedInstalls;
    // The digest alone is not enough: after one success the signed bundle stays installed, and
    // later failed installs would count as well.
    if (outcome.isSuccess() && digest == signedDigest) ++signedInstalls;
  }
  // Must come before the join, because the swapper loops until it sees this.
  done = true;
  swapper.join();
  EXPECT_EQ(forgedInstalls, 0);
  // The loop did install: the swaps did not merely make every install fail.
  EXPECT_GT(signedInstalls, 0);
}

TEST_F(InstallerTest, AKillAtAnyStepLeavesAWholeBundleThatStarts) {
  for (const auto step : kInstallSteps) {
    SCOPED_TRACE(nameOf(step));
    // Every step starts again from build 100 and no staging folder, so nothing carries over from
    // the kill before.
    fs::remove_all(installed_);
    test::writeBundle(installed_, "100", kIdentifier, startLog_);
    fs::remove_all(stagingFolderFor(installed_));
    // Rolling back happens only for a new bundle that does not start.
    auto plan = step == InstallStep::rollBack
                    ? stage([&](const fs::path& b) { test::writeBundle(b, "200", kIdentifier, startLog_, 1); })
                    : stageGood();
    const fs::path planFile = planFileFor(installed_);
    // The probe is a separate process, so the plan reaches it as encoded text.
    std::ofstream(planFile) << plan.encode();

    pid_t pid = 0;
    std::string program = VESSORA_INSTALL_PROBE, planArgument = planFile.string(), stepArgument = nameOf(step);
    char* argv[] = {program.data(), planArgument.data(), stepArgument.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by SIGKILL shows that the probe got to the named step; a normal exit would mean the
    // kill never happened.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the probe never reached the step";

    const auto digest = test::treeDigest(installed_);
    // Which of the two it is depends on whether the kill came before or after the exchange; a
    // mixture of both would match neither digest.
    EXPECT_TRUE(digest == oldDigest_ || digest == newDigest_);
    // The observer hears of the rollback before the bundles are exchanged back, so a kill there
    // leaves the new bundle in place, whole but made not to start.
    if (step != InstallStep::rollBack) {
      EXPECT_TRUE(starts(installed_));
    }
    // Whatever was left, the next start clears it and a new install works.
    finishInterruptedInstall(installed_);
    EXPECT_TRUE(leftovers(stagingFolderFor(installed_)).empty());
  }
}

}  // namespace
}  // namespace vessora::update
