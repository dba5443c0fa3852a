/*
 * Drives an updater through whole checks against a local HTTPS server and compares the bundle on
 * disk with what was published. The fixture writes an installed bundle of build 100; publish()
 * prepares a signed archive and the feed text, serve() answers requests from those strings, and
 * checkOnce() starts an updater and runs the main loop until an outcome arrives. One recorder
 * plays both the delegate and the user interface, so tests read its fields and answer through the
 * reply it keeps. Installing happens in another process, so its effects are polled for, except
 * where a test starts that process itself and waits for it.
 */
#include "platform/update/updater.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/base/file_contents.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/update/installer.h"
#include "platform/update/test/update_fixtures.h"
#include "platform/update/update_error.h"
#include "testing/https_test_server.h"
#include "testing/eventually.h"
#include "testing/temp_folder.h"

// POSIX leaves this declaration to the program; posix_spawn hands it on so that the children run
// with this process's environment.
extern char** environ;

namespace vessora::update {
namespace {

namespace fs = std::filesystem;
using test::leftovers;
using test::ThrowawayKey;
using vessora::testing::ScriptedResponse;

constexpr const char* kIdentifier = "io.vessora.main";

// For effects of other processes, which no callback announces here. False after ten seconds, so
// callers wrap it in an expectation instead of hanging.
bool eventually(const std::function<bool()>& holds) {
  return testing::eventually(holds, std::chrono::seconds(10), std::chrono::milliseconds(25));
}

// Its fields have no lock: the updater calls both interfaces on the main thread, the one the tests
// read them from.
struct Recorder final : UpdaterDelegate, UserDriver {
  std::string feed;
  std::string key;
  int relaunchNotices = 0;
  int installOnQuitQuestions = 0;
  int upToDate = 0;
  std::vector<Error> errors;
  std::optional<AppcastItem> found;
  std::string notes;
  // Kept instead of called, so that a test decides when to answer and can answer twice.
  std::function<void(UpdateChoice)> reply;

  std::string feedURLString() override { return feed; }
  std::string decryptionPassword() override { return key; }
  void updaterWillRelaunchApplication() override { ++relaunchNotices; }
  // Agrees but drops the immediate installation, so the update stays waiting until the test plays
  // the quit.
  bool willInstallUpdateOnQuit(const AppcastItem&, std::function<void()>) override {
    ++installOnQuitQuestions;
    return true;
  }
  void showUpdateFound(const AppcastItem& item, const std::string& releaseNotes,
                       std::function<void(UpdateChoice)> r) override {
    found = item;
    notes = releaseNotes;
    reply = std::move(r);
  }
  void showUpToDate() override { ++upToDate; }
  void showUpdaterError(const Error& error) override { errors.push_back(error); }
  // True from the first outcome until the fields are cleared. A test that waits for a second
  // outcome must reset them first, or the wait ends at once on the old one.
  bool answered() const { return found || upToDate > 0 || !errors.empty(); }
};

// What the feed says about the one release it offers.
struct Release {
  // Goes into the feed only; the build inside the archived bundle is a separate argument of
  // publish(), so that the two can disagree.
  std::string build = "200";
  // Empty leaves the element out of the feed, so the release sets no minimum.
  std::string minimumSystem;
  std::string enclosurePath = "/VessoraVPN-200.tar.gz";
  std::string enclosureScheme = "https";
  // Added to the archive's true size: an archive of 1000 bytes is announced as 1005 with 5 and as
  // 999 with -1, while 1000 bytes are served either way.
  long lengthDelta = 0;
  // Signs with a key made on the spot, whose public half the updater is never given.
  bool signedByStranger = false;
};

// Member order matters: the paths are built from folder_, which therefore comes first, and all
// members are ready before the constructor body uses them.
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() {
    test::writeBundle(installed_, "100", kIdentifier, startLog_);
    // Taken before any updater exists, so an equal digest later shows that the installed bundle
    // was left alone.
    oldDigest_ = test::treeDigest(installed_);
    recorder_->feed = server_.url("/appcast.xml");
    recorder_->key = key_.publicKeyText();
    // The install program, with the wait for this (test) process left out.
    std::ofstream(installProgram_) << "#!/bin/sh\necho \"$@\" > '" << (folder_ / "install-arguments").string()
                                   << "'\nexec '" << VESSORA_INSTALL_PROGRAM << "' \"$1\" \"$2\"\n";
    // A file created by a stream has no execute permission, and the updater has to run this script
    // as a program.
    fs::permissions(installProgram_, fs::perms(0755));
  }

  // Builds and signs the archive of a bundle of `bundleBuild`, serves it
  // and a feed offering `release`.
  void publish(const Release& release, const std::string& bundleBuild = "200", std::size_t padding = 0) {
    const fs::path built = folder_ / "build" / "VessoraVPN.app";
    // Clears the bundle of an earlier call, whose files could otherwise end up in the new archive.
    fs::remove_all(built.parent_path());
    test::writeBundle(built, bundleBuild, kIdentifier, startLog_, 0, padding);
    // What the installed bundle must look like once this release has been installed.
    newDigest_ = test::treeDigest(built);
    const fs::path archive = folder_ / "archive.tar.gz";
    test::writeArchive(archive, test::entriesOf(built));
    archive_ = fileContents(archive).value_or("");
    // The signature covers the archive exactly as served, even when the announced length is off,
    // so the length cases can fail on nothing but the length.
    const std::string signature = release.signedByStranger ? ThrowawayKey(ThrowawayKey::Kind::ed25519).sign(archive)
                                                           : key_.sign(archive);
    const std::string enclosure = release.enclosureScheme == "https"
                                      ? server_.url(release.enclosurePath)
                                      : "http://" + server_.host() + release.enclosurePath;
    // The values are inserted without XML escaping, so a test must not pass text containing markup
    // characters.
    feed_ = std::string("<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:v=\"") + kFeedNamespace +
            "\"><channel><item><title>New</title><v:build>" + release.build + "</v:build><v:shortVersion>2.0" +
            "</v:shortVersion>" +
            (release.minimumSystem.empty() ? ""
                                           : "<v:minimumSystemVersion>" + release.minimumSystem +
                                                 "</v:minimumSystemVersion>") +
            "<v:releaseNotesLink>" + server_.url("/notes.txt") + "</v:releaseNotesLink><enclosure url=\"" +
            enclosure + "\" length=\"" +
            std::to_string(static_cast<long>(archive_.size()) + release.lengthDelta) + "\" v:signature=\"" +
            signature + "\"/></item></channel></rss>";
  }

  // An override sees each request first and returns nothing to let the usual answer through. The
  // handler reads feed_ and archive_ when a request comes in, so a later publish() changes what is
  // served without another serve().
  void serve(std::function<std::optional<ScriptedResponse>(const std::string&)> override = {}) {
    server_.setHandler([this, override](const vessora::testing::RecordedRequest& request) {
      if (override) {
        if (auto answer = override(request.target)) return *answer;
      }
      ScriptedResponse response;
      if (request.target == "/appcast.xml") {
        response.body = feed_;
      } else if (request.target == "/notes.txt") {
        response.body = "<b>Faster</b> connections";
      } else if (request.target.ends_with(".tar.gz")) {
        // Any archive path gets the current archive, whatever file name the feed gave it.
        response.body = archive_;
      } else {
        response.status = 404;
      }
      return response;
    });
  }

  // An interval of zero schedules nothing, so the requests a test sees come from the checks it
  // asked for.
  std::shared_ptr<Updater> makeUpdater(double checkInterval = 0) {
    UpdaterEnvironment environment;
    environment.installedBundle = installed_;
    environment.currentBuild = "100";
    environment.bundleIdentifier = kIdentifier;
    // The release asking for 15.0 is too new for this system.
    environment.systemVersion = "14.0";
    // The test server's certificate comes from its own authority, which the system does not know;
    // without this the connections would be refused.
    environment.caFile = server_.caFile();
    environment.installProgram = installProgram_;
    environment.checkIntervalSeconds = checkInterval;
    // Shorter than the default of ten seconds, to keep the install tests quick.
    environment.startWindowSeconds = 2;
    return Updater::make(environment, recorder_, recorder_);
  }

  // Runs one check the person asked for and waits for its outcome.
  std::shared_ptr<Updater> checkOnce() {
    auto updater = makeUpdater();
    EXPECT_TRUE(updater->start().isSuccess());
    updater->checkForUpdates();
    // Outcomes arrive on the main thread, so its loop has to run during the wait; a plain sleep
    // here would hold them back.
    EXPECT_TRUE(dispatch::MainRunLoop::runUntil([&] { return recorder_->answered(); },
                                                std::chrono::seconds(30)));
    return updater;
  }

  vessora::testing::TempFolder folder_;
  vessora::testing::HttpsTestServer server_;
  ThrowawayKey key_{ThrowawayKey::Kind::ed25519};
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  fs::path installed_ = folder_ / "Applications" / "VessoraVPN.app";
  fs::path startLog_ = folder_ / "started.log";
  fs::path installProgram_ = folder_ / "install-program";
  std::string oldDigest_;
  std::string newDigest_;
  std::string archive_;
  std::string feed_;
};

TEST_F(UpdaterTest, ANewerSignedBuildIsStagedInstalledOnQuitAndRelaunched) {
  publish({});
  serve();
  auto updater = checkOnce();
  ASSERT_TRUE(recorder_->found) << (recorder_->errors.empty() ? "" : recorder_->errors[0].description());
  EXPECT_EQ(recorder_->found->build, "200");
  // Markup in the notes is shown as the text it is.
  EXPECT_EQ(recorder_->notes, "<b>Faster</b> connections");
  ASSERT_TRUE(updater->stagedUpdate());
  // Staging alone changes nothing in the installed bundle; that waits for the quit.
  EXPECT_EQ(test::treeDigest(installed_), oldDigest_);

  recorder_->reply(UpdateChoice::installAndRelaunch);
  recorder_->reply(UpdateChoice::installAndRelaunch);  // a second answer is ignored
  EXPECT_EQ(recorder_->relaunchNotices, 1);
  EXPECT_TRUE(updater->relaunchesAfterInstall());
  updater->applicationWillTerminate();

  // A started bundle writes its build number to this log, so "200" shows that the new version ran,
  // not merely that it was copied.
  EXPECT_TRUE(eventually([&] { return fileContents(startLog_) == "200\n"; })) << fileContents(startLog_).value_or("");
  EXPECT_TRUE(eventually([&] { return test::treeDigest(installed_) == newDigest_; }));
  // The script forwards only its first two arguments, because this process does not end during the
  // test. That the updater asked for the wait can thus be seen only in the arguments the script
  // wrote down.
  EXPECT_NE(fileContents(folder_ / "install-arguments").value_or("").find("--wait-pid"), std::string::npos);
  EXPECT_TRUE(eventually([&] { return leftovers(stagingFolderFor(installed_)).empty(); }));
}

TEST_F(UpdaterTest, InstallOnQuitAsksTheDelegateAndLaterInstallsNothing) {
  publish({});
  serve();
  auto updater = checkOnce();
  ASSERT_TRUE(recorder_->found);
  auto reply = recorder_->reply;
  reply(UpdateChoice::later);
  updater->applicationWillTerminate();
  EXPECT_FALSE(updater->installsOnQuit());
  // The script writes this file as soon as it runs, so the file stands for the install program
  // having been started.
  EXPECT_FALSE(fs::exists(folder_ / "install-arguments"));

  // Without this the wait below would end at once on the result of the first check.
  recorder_->found.reset();
  updater->checkForUpdates();
  ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return recorder_->found.has_value(); }, std::chrono::seconds(30)));
  recorder_->reply(UpdateChoice::installOnQuit);
  // One question after two answers: choosing "later" did not ask the delegate.
  EXPECT_EQ(recorder_->installOnQuitQuestions, 1);
  EXPECT_TRUE(updater->installsOnQuit());
  EXPECT_FALSE(updater->relaunchesAfterInstall());
  // Asked again, the person sees the update that waits; nothing is fetched.
  const auto requests = server_.requests().size();
  recorder_->found.reset();
  updater->checkForUpdates();
  // No loop is run in between: a release that already waits is offered before checkForUpdates()
  // returns.
  EXPECT_TRUE(recorder_->found.has_value());
  EXPECT_EQ(server_.requests().size(), requests);
  // Being asked again does not withdraw the earlier choice; only a new answer could change it.
  EXPECT_TRUE(updater->installsOnQuit());
  updater->applicationWillTerminate();
  EXPECT_TRUE(eventually([&] { return test::treeDigest(installed_) == newDigest_; }));
  // The bundle was exchanged but not started. A log that was never created counts as empty here.
  EXPECT_EQ(fileContents(startLog_).value_or(""), "");
}

// Starts the real install program directly instead of through the script, since the wait the
// script leaves out is what is tested here.
TEST_F(UpdaterTest, TheInstallProgramExchangesNothingWhileTheApplicationRuns) {
  publish({});
  serve();
  auto updater = checkOnce();
  ASSERT_TRUE(updater->stagedUpdate());
  InstallPlan plan;
  plan.installedBundle = installed_;
  plan.archive = updater->stagedUpdate()->archive;
  plan.length = updater->stagedUpdate()->item.enclosure.length;
  plan.signature = updater->stagedUpdate()->item.enclosure.signature;
  plan.publicKey = key_.publicKeyText();
  plan.build = "200";
  plan.bundleIdentifier = kIdentifier;
  const fs::path planFile = planFileFor(installed_);
  // The temporary stream is closed at the end of this statement, so the plan is complete on disk
  // before the installer is started.
  std::ofstream(planFile) << plan.encode();

  // A stand-in for the quitting application.
  pid_t application = 0;
  // posix_spawn takes its arguments as pointers to writable characters, hence arrays instead of
  // string literals.
  char sleepProgram[] = "/bin/sleep", seconds[] = "30";
  char* sleepArguments[] = {sleepProgram, seconds, nullptr};
  // The process is a child of this test: once killed it keeps its process id until waitpid()
  // collects it, so both steps are needed for it to be gone.
  ASSERT_EQ(::posix_spawn(&application, sleepProgram, nullptr, nullptr, sleepArguments, environ), 0);
  std::string program = VESSORA_INSTALL_PROGRAM, planOption = "--plan", planPath = planFile.string(),
              waitOption = "--wait-pid", pid = std::to_string(application);
  char* arguments[] = {program.data(), planOption.data(), planPath.data(), waitOption.data(), pid.data(), nullptr};
  pid_t installer = 0;
  ASSERT_EQ(::posix_spawn(&installer, program.c_str(), nullptr, nullptr, arguments, environ), 0);

  // Gives an installer that did not wait enough time to exchange the bundle, which the digest
  // below would then show.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(test::treeDigest(installed_), oldDigest_);
  ::kill(application, SIGKILL);
  ::waitpid(application, nullptr, 0);
  int status = 0;
  ::waitpid(installer, &status, 0);
  // The exit code means something only after a normal exit, hence the order. As the installer has
  // ended by now, the digest can be read without polling.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(test::treeDigest(installed_), newDigest_);
}

TEST_F(UpdaterTest, HostileFeedsAndDownloadsStageNothingAndLeaveTheBundleAlone) {
  struct Case {
    const char* name;
    Release release;
    std::string bundleBuild = "200";
    // Empty where the usual answers are served and the fault lies in the feed or the archive
    // itself.
    std::function<std::optional<ScriptedResponse>(const std::string&)> override;
    // Nothing offered (up to date) rather than a failure.
    bool upToDate = false;
    // Compared only where a failure is expected; rows that name no kind and are not up to date
    // expect a failed transfer.
    UpdateError::Kind kind = UpdateError::Kind::transferFailed;
  };
  using Kind = UpdateError::Kind;
  // Redirects a single path and lets all other requests through, so a case shows which transfer
  // refused the plain address. The path is copied because the returned function outlives this
  // call.
  const auto redirectToHttp = [this](const std::string& path) {
    return [this, path](const std::string& target) -> std::optional<ScriptedResponse> {
      if (target != path) return std::nullopt;
      ScriptedResponse response;
      response.status = 302;
      response.headers = {{"Location", "http://" + server_.host() + path}};
      return response;
    };
  };
  // Builds 90 and 100 are not above the installed 100, and 15.0 is above the system's 14.0, so
  // those rows count as up to date, as does an http enclosure. The archive of build 90 announced
  // as 200 gets further: the feed, length and signature all agree, and only a look into the bundle
  // reveals it.
  const Case cases[] = {
      {"bad signature", Release{.signedByStranger = true}, "200", {}, false, Kind::badSignature},
      {"longer than announced", Release{.lengthDelta = -1}, "200", {}, false, Kind::lengthMismatch},
      {"shorter than announced", Release{.lengthDelta = 5}, "200", {}, false, Kind::lengthMismatch},
      {"truncated download", {}, "200",
       [this](const std::string& target) -> std::optional<ScriptedResponse> {
         if (!target.ends_with(".tar.gz")) return std::nullopt;
         ScriptedResponse response;
         response.body = archive_.substr(0, archive_.size() / 2);
         // Announces the whole size but sends half, so the transfer itself breaks off. In the row
         // "shorter than announced" the transfer completes and only the feed's length disagrees.
         response.contentLength = archive_.size();
         return response;
       }},
      {"downgrade", Release{.build = "90"}, "90", {}, true},
      {"same build", Release{.build = "100"}, "100", {}, true},
      {"too new a system", Release{.minimumSystem = "15.0"}, "200", {}, true},
      {"http enclosure", Release{.enclosureScheme = "http"}, "200", {}, true},
      {"feed redirected to http", {}, "200", redirectToHttp("/appcast.xml"), false, Kind::insecureAddress},
      {"archive redirected to http", {}, "200", redirectToHttp("/VessoraVPN-200.tar.gz"), false,
       Kind::insecureAddress},
      {"signed old build behind a new number", {}, "90", {}, false, Kind::bundleMismatch},
      {"feed not found", {}, "200",
       [](const std::string& target) -> std::optional<ScriptedResponse> {
         if (target != "/appcast.xml") return std::nullopt;
         // A feed that cannot be fetched must be reported as an error, not taken for "no update".
         return ScriptedResponse{.status = 404};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    *recorder_ = Recorder{};
    // The reset cleared the feed and the key too, and start() asks for both again in each round.
    recorder_->feed = server_.url("/appcast.xml");
    recorder_->key = key_.publicKeyText();
    publish(c.release, c.bundleBuild);
    serve(c.override);
    auto updater = checkOnce();
    EXPECT_FALSE(recorder_->found);
    EXPECT_FALSE(updater->stagedUpdate());
    // With the count of errors below, this demands exactly one outcome: a refusal is not also
    // reported as up to date.
    EXPECT_EQ(recorder_->upToDate, c.upToDate ? 1 : 0);
    EXPECT_EQ(recorder_->errors.size(), c.upToDate ? 0u : 1u);
    if (!recorder_->errors.empty()) {
      EXPECT_TRUE(recorder_->errors[0].is(UpdateError{c.kind})) << recorder_->errors[0].description();
    }
    // Quitting after a refused check must not start the install program, as nothing was chosen.
    updater->applicationWillTerminate();
    // A rejected download is removed as well. This also lets the next case begin with an empty
    // folder.
    EXPECT_TRUE(leftovers(stagingFolderFor(installed_)).empty());
    EXPECT_EQ(test::treeDigest(installed_), oldDigest_);
    EXPECT_FALSE(fs::exists(folder_ / "install-arguments"));
  }
}

TEST_F(UpdaterTest, RefusesToStartWithAnInsecureFeedOrAnUnusableKey) {
  // A well-formed public key, but of a kind the updater does not accept.
  const ThrowawayKey rsa(ThrowawayKey::Kind::rsa);
  const std::pair<std::string, std::string> configurations[] = {
      {"http://" + server_.host() + "/appcast.xml", key_.publicKeyText()},
      {server_.url("/appcast.xml"), rsa.publicKeyText()},
      {server_.url("/appcast.xml"), ""},
  };
  for (const auto& [feed, key] : configurations) {
    recorder_->feed = feed;
    recorder_->key = key;
    auto updater = makeUpdater();
    EXPECT_TRUE(updater->start().isFailure()) << feed;
    updater->checkForUpdates();
    // The refusal comes before any contact with the server.
    EXPECT_EQ(server_.requests().size(), 0u);
  }
  // A check the person asked for says why nothing happened.
  EXPECT_EQ(recorder_->errors.size(), 3u);
}

TEST_F(UpdaterTest, ChecksOnItsOwnOnceADayAcrossLaunches) {
  publish({});
  serve();
  // Set up before any updater, so that its timers follow this clock and days pass only when the
  // test advances it.
  dispatch::ManualClockScope clock;
  const auto now = [] { return std::chrono::duration<double>(dispatch::date().time_since_epoch()).count(); };
  // Counts the feed alone, because a check that finds a release also fetches its notes and its
  // archive.
  const auto feedRequests = [&] {
    std::size_t count = 0;
    for (const auto& request : server_.requests()) count += request.target == "/appcast.xml";
    return count;
  };
  // Transfers take real time while the clock stands still. Advancing by zero lets finished work be
  // delivered without bringing the next check closer. Waiting for the find as well makes sure the
  // check is over before time moves on.
  const auto awaitRequests = [&](std::size_t count) {
    return eventually([&] {
      clock.advance(std::chrono::milliseconds(0));
      return feedRequests() == count && recorder_->found.has_value();
    });
  };
  // The last launch checked an hour ago.
  std::optional<double> lastCheck = now() - 3600;
  // Filled in here instead of by makeUpdater() to keep the default interval of 24 hours and to add
  // the two date callbacks.
  UpdaterEnvironment environment;
  environment.installedBundle = installed_;
  environment.currentBuild = "100";
  environment.bundleIdentifier = kIdentifier;
  environment.systemVersion = "14.0";
  environment.caFile = server_.caFile();
  // Both callbacks refer to the local variable, which is declared before the updaters and so
  // outlives them.
  environment.lastCheckDate = [&] { return lastCheck; };
  environment.setLastCheckDate = [&](double date) { lastCheck = date; };
  auto updater = Updater::make(environment, recorder_, recorder_);
  ASSERT_TRUE(updater->start().isSuccess());
  // With an hour of the 24 already gone, the check is due after 23 hours: 22 are too few, and the
  // one added below completes them.
  clock.advance(std::chrono::hours(22));
  clock.runUntilIdle();
  EXPECT_EQ(feedRequests(), 0u);
  clock.advance(std::chrono::hours(1));
  ASSERT_TRUE(awaitRequests(1));
  // The check recorded its own date, from which the next interval counts.
  EXPECT_NEAR(*lastCheck, now(), 1.0);

  recorder_->found.reset();
  // Now a full interval applies: nothing after 23 hours, a check after 24. The staged release,
  // still unanswered, does not stop the feed from being read again.
  clock.advance(std::chrono::hours(23));
  clock.runUntilIdle();
  EXPECT_EQ(feedRequests(), 1u);
  clock.advance(std::chrono::hours(1));
  ASSERT_TRUE(awaitRequests(2));

  // A launch that never checked checks a minute after it started.
  lastCheck.reset();
  recorder_->found.reset();
  // The first updater is still alive, but its next check is a day away, so a request within this
  // minute comes from the new one.
  auto fresh = Updater::make(environment, recorder_, recorder_);
  ASSERT_TRUE(fresh->start().isSuccess());
  clock.advance(std::chrono::seconds(59));
  clock.runUntilIdle();
  EXPECT_EQ(feedRequests(), 2u);
  clock.advance(std::chrono::seconds(1));
  ASSERT_TRUE(awaitRequests(3));
}

}  // namespace
}  // namespace vessora::update
