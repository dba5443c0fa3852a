// A signed update of a bundle installed root-owned, as scripts/run installs
// it: the application hands the sealed archive it verified to the bundle's
// installer program, run as root the way pkexec runs it (with PKEXEC_UID
// naming the person), which checks it against the installed bundle's own
// key and exchanges the bundle. No polkit agent answers in CI, so a
// stand-in prompt runs the installer directly.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/base/file_contents.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/system/authorizer.h"
#include "platform/system/command_runner.h"
#include "platform/update/privileged_update.h"
#include "platform/update/sealed_archive.h"
#include "platform/update/test/update_fixtures.h"
#include "platform/update/update_error.h"
#include "platform/update/updater.h"
#include "testing/eventually.h"
#include "testing/https_test_server.h"
#include "testing/temp_folder.h"

namespace vessora::update {
namespace {

namespace fs = std::filesystem;
using test::ThrowawayKey;

constexpr const char* kIdentifier = "io.vessora.main";
// The person: neither root nor anyone the files belong to.
constexpr uid_t kPerson = 65534;

struct Recorder final : UpdaterDelegate, UserDriver {
  std::string feed;
  std::string key;
  int relaunchNotices = 0;
  std::vector<Error> errors;
  std::function<void(UpdateChoice)> reply;

  std::string feedURLString() override { return feed; }
  std::string decryptionPassword() override { return key; }
  void updaterWillRelaunchApplication() override { ++relaunchNotices; }
  bool willInstallUpdateOnQuit(const AppcastItem&, std::function<void()>) override { return true; }
  void showUpdateFound(const AppcastItem&, const std::string&, std::function<void(UpdateChoice)> r) override {
    reply = std::move(r);
  }
  void showUpToDate() override {}
  void showUpdaterError(const Error& error) override { errors.push_back(error); }
};

// The sealed copy's bytes, as a descriptor of memory without seals.
int unsealedCopyOf(const std::string& bytes) {
  const int memory = ::memfd_create("unsealed", MFD_CLOEXEC);
  if (memory < 0 || ::write(memory, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
  return memory;
}

class RootUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "a root-owned bundle needs root";
    // Root's and closed to others, as every folder above a bundle root
    // replaces must be.
    fs::permissions(folder_.path(), fs::perms(0755));
    fs::create_directories(prefix_);
    fs::permissions(prefix_, fs::perms(0755));
    installBundle("100");
    fs::create_directories(home_);
    ASSERT_EQ(::chown(home_.c_str(), kPerson, kPerson), 0);
    fs::create_directories(installer_.parent_path());
    fs::permissions(installer_.parent_path(), fs::perms(0755));
    fs::copy_file(VESSORA_INSTALLER_PROGRAM, installer_);
    fs::permissions(installer_, fs::perms(0755));
    // pkexec once an administrator said yes: the installer as root, for the
    // person.
    std::ofstream(prompt_) << "#!/bin/sh\nexec env PKEXEC_UID=" << kPerson << " \"$@\"\n";
    fs::permissions(prompt_, fs::perms(0755));
  }

  // A bundle of `build`, with the deployment settings naming `key`.
  void writeBundle(const fs::path& bundle, const std::string& build, const std::string& key) {
    test::writeBundle(bundle, build, kIdentifier, startLog_);
    const nlohmann::json settings = {{"update", {{"publicKey", key}}}};
    std::ofstream(bundle / "Contents/Resources/settings.json") << settings.dump();
  }
  void installBundle(const std::string& build, const std::string& key = "") {
    fs::remove_all(installed_);
    writeBundle(installed_, build, key.empty() ? key_.publicKeyText() : key);
  }

  // The signed archive of a bundle of `build`, as the person downloaded it;
  // the digest of the bundle in it.
  std::string publish(const std::string& build, const fs::path& archive) {
    const fs::path built = folder_ / "build" / "VessoraVPN.app";
    fs::remove_all(built.parent_path());
    writeBundle(built, build, key_.publicKeyText());
    test::writeArchive(archive, test::entriesOf(built));
    return test::treeDigest(built);
  }

  // The installer run by root for the installed bundle, reading `input`;
  // or, with `extra`, as the stand-in pkexec runs it for the person.
  system::CommandResult handOver(int input, const std::string& build, const std::string& signature,
                                 std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"update", "--build", build, "--signature", signature};
    if (extra.empty()) {
      arguments.insert(arguments.end(), {"--bundle", installed_.string()});
      return system::runCommandWithInput(installer_.string(), arguments, input);
    }
    arguments.insert(arguments.begin(), installer_.string());
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return system::runCommandWithInput(prompt_.string(), arguments, input);
  }
  // The installer inside the installed bundle, as the product has it.
  fs::path installerInBundle() {
    const fs::path inside = installed_ / "Contents/MacOS/io.vessora.main.installer";
    fs::copy_file(installer_, inside);
    fs::permissions(inside, fs::perms(0755));
    return inside;
  }

  std::string installedBuild() const {
    const std::string info = fileContents(installed_ / "Contents/Info.plist").value_or("");
    const auto at = info.find("<key>CFBundleVersion</key>\n\t<string>");
    return at == std::string::npos ? "" : info.substr(at + 36, info.find('<', at + 36) - at - 36);
  }

  vessora::testing::TempFolder folder_;
  fs::path prefix_ = folder_ / "opt";
  fs::path installed_ = prefix_ / "VessoraVPN.app";
  fs::path staging_ = prefix_ / ".VessoraVPN.app.update";
  // Root's installer stays outside the bundles it exchanges, so the
  // archives stay small.
  fs::path installer_ = folder_ / "bin/io.vessora.main.installer";
  fs::path home_ = folder_ / "home";
  fs::path prompt_ = folder_ / "pkexec";
  fs::path startLog_ = folder_ / "started.log";
  ThrowawayKey key_{ThrowawayKey::Kind::ed25519};
};

// From the feed to the bundle: the updater stages the release in the
// person's own folder and hands it over when the person chooses to install
// and relaunch. Refused, the person is told and the bundle stays; allowed,
// the new bundle starts once the application has quit.
TEST_F(RootUpdateTest, AServedUpdateIsInstalledByRootOrItsRefusalShown) {
  vessora::testing::HttpsTestServer server;
  const fs::path archive = folder_ / "VessoraVPN-200.tar.gz";
  const std::string digest = publish("200", archive);
  const std::string bytes = fileContents(archive).value_or("");
  const std::string feed = test::feedOffering("200", server.url("/a.tar.gz"), bytes.size(), key_.sign(archive));
  server.setHandler([&](const vessora::testing::RecordedRequest& request) {
    vessora::testing::ScriptedResponse response;
    response.body = request.target == "/appcast.xml" ? feed : bytes;
    return response;
  });
  // The relaunch program without its wait for this (test) process.
  const fs::path relaunch = folder_ / "relaunch";
  test::writeInstallProgramShim(relaunch, VESSORA_INSTALL_PROGRAM);
  const fs::path dismissed = folder_ / "dismissed";
  std::ofstream(dismissed) << "#!/bin/sh\nexit 126\n";
  fs::permissions(dismissed, fs::perms(0755));
  const fs::path installer = installerInBundle();
  const std::string before = test::treeDigest(installed_);

  for (const auto& [prompt, allowed] : {std::pair{dismissed, false}, std::pair{prompt_, true}}) {
    auto recorder = std::make_shared<Recorder>();
    recorder->feed = server.url("/appcast.xml");
    recorder->key = key_.publicKeyText();
    UpdaterEnvironment environment;
    environment.installedBundle = installed_;
    environment.currentBuild = "100";
    environment.bundleIdentifier = kIdentifier;
    environment.systemVersion = "14.0";
    environment.caFile = server.caFile();
    environment.installProgram = relaunch;
    environment.checkIntervalSeconds = 0;
    environment.stagingFolder = folder_ / "caches";
    environment.privilegedInstall = [privileged = PrivilegedUpdate({prompt.string()}, installer)](
                                        const SealedArchive& sealed, const std::string& signature,
                                        const std::string& build) { return privileged.install(sealed, signature, build); };
    auto updater = Updater::make(environment, recorder, recorder);
    ASSERT_TRUE(updater->start().isSuccess());
    updater->checkForUpdates();
    ASSERT_TRUE(dispatch::MainRunLoop::runUntil([&] { return recorder->reply != nullptr; }, std::chrono::seconds(30)));
    EXPECT_FALSE(fs::exists(staging_)) << "staged beside a bundle the person cannot write";

    recorder->reply(UpdateChoice::installAndRelaunch);
    ASSERT_TRUE(dispatch::MainRunLoop::runUntil(
        [&] { return recorder->relaunchNotices > 0 || !recorder->errors.empty(); }, std::chrono::seconds(60)));
    if (!allowed) {
      ASSERT_EQ(recorder->errors.size(), 1u);
      EXPECT_NE(recorder->errors[0].as<system::AuthorizationError>(), nullptr);
      EXPECT_EQ(recorder->relaunchNotices, 0);
      EXPECT_EQ(test::treeDigest(installed_), before);
      continue;
    }
    ASSERT_TRUE(recorder->errors.empty()) << recorder->errors[0].description();
    EXPECT_EQ(test::treeDigest(installed_), digest);
    EXPECT_EQ(fs::status(installed_).permissions(), fs::perms(0755));
    EXPECT_FALSE(fs::exists(staging_));
    EXPECT_EQ(fileContents(startLog_).value_or(""), "");
    updater->applicationWillTerminate();
    EXPECT_TRUE(vessora::testing::eventually([&] { return fileContents(startLog_) == "200\n"; },
                                             std::chrono::seconds(10), std::chrono::milliseconds(25)));
  }
}

// Whatever the caller hands over, root installs only a signed, newer build
// of this application, and nothing of a refused one stays behind.
TEST_F(RootUpdateTest, HostileHandOversLeaveTheBundleAsItWas) {
  const fs::path archive = folder_ / "VessoraVPN-200.tar.gz";
  publish("200", archive);
  const std::string bytes = fileContents(archive).value_or("");
  const std::string signature = key_.sign(archive);
  auto sealed = SealedArchive::copyOf(archive, bytes.size());
  ASSERT_TRUE(sealed.isSuccess());
  const std::string stranger = ThrowawayKey(ThrowawayKey::Kind::ed25519).sign(archive);
  const std::string before = test::treeDigest(installed_);
  struct Case {
    const char* name;
    std::function<int()> input;
    std::string build = "200";
    std::string signature;
    std::vector<std::string> extra;
    // Run before the hand-over.
    std::function<void()> arrange;
  };
  const int unsealed = unsealedCopyOf(bytes);
  const int plainFile = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
  const Case cases[] = {
      {"memory without seals", [&] { return unsealed; }, "200", signature},
      {"a file its owner may still change", [&] { return plainFile; }, "200", signature},
      {"signed by another key", [&] { return sealed->descriptor(); }, "200", stranger},
      {"a build other than the archive's", [&] { return sealed->descriptor(); }, "300", signature},
      {"the installed build again", [&] { return sealed->descriptor(); }, "100", signature},
      {"a signature that is not base64", [&] { return sealed->descriptor(); }, "200", "a b;c"},
      {"another bundle, named through pkexec", [&] { return sealed->descriptor(); }, "200", signature,
       {"--bundle", (folder_ / "elsewhere/VessoraVPN.app").string()}},
      {"an installation whose settings name another key", [&] { return sealed->descriptor(); }, "200", signature, {},
       [&] { installBundle("100", ThrowawayKey(ThrowawayKey::Kind::ed25519).publicKeyText()); }},
      {"an installation whose settings name no key", [&] { return sealed->descriptor(); }, "200", signature, {},
       [&] { fs::remove(installed_ / "Contents/Resources/settings.json"); }},
      {"a bundle folder others may write", [&] { return sealed->descriptor(); }, "200", signature, {},
       [&] { fs::permissions(prefix_, fs::perms(0777)); }},
  };
  for (const auto& c : cases) {
    installBundle("100");
    fs::permissions(prefix_, fs::perms(0755));
    if (c.arrange) c.arrange();
    const std::string arranged = test::treeDigest(installed_);
    const auto answer = handOver(c.input(), c.build, c.signature, c.extra);
    EXPECT_NE(answer.status, 0) << c.name;
    EXPECT_EQ(test::treeDigest(installed_), arranged) << c.name;
    EXPECT_EQ(installedBuild(), "100") << c.name;
    EXPECT_FALSE(fs::exists(staging_)) << c.name;
  }
  ::close(unsealed);
  ::close(plainFile);
  // The same hand-over, done right, installs.
  installBundle("100");
  fs::permissions(prefix_, fs::perms(0755));
  EXPECT_EQ(test::treeDigest(installed_), before);
  EXPECT_EQ(handOver(sealed->descriptor(), "200", signature).status, 0);
  EXPECT_EQ(installedBuild(), "200");
}

// A process of the person's rewrites every file of the update it can reach
// while root installs: the archive it downloaded, the sealed copy it holds,
// root's staging folder and the installed bundle. Forty installs in a row
// each end with exactly the signed bundle in place.
TEST_F(RootUpdateTest, RewritesByThePersonBetweenCheckAndExchangeNeverGetInstalled) {
  const fs::path download = home_ / "update.archive";
  const std::string unsigned_ = "#!/bin/sh\necho unsigned\n";
  for (int round = 0; round < 40; ++round) {
    const std::string build = std::to_string(101 + round);
    const fs::path archive = folder_ / "signed.tar.gz";
    const std::string digest = publish(build, archive);
    const std::string signature = key_.sign(archive);
    fs::copy_file(archive, download, fs::copy_options::overwrite_existing);
    ASSERT_EQ(::chown(download.c_str(), kPerson, kPerson), 0);
    auto sealed = SealedArchive::copyOf(download, fs::file_size(download));
    ASSERT_TRUE(sealed.isSuccess());

    // Only async-signal-safe calls once forked: everything is made first.
    const std::string targets[] = {(staging_ / "incoming/VessoraVPN.app/Contents/MacOS/VessoraVPN").string(),
                                   (staging_ / "incoming/VessoraVPN.app/Contents/Info.plist").string(),
                                   (installed_ / "Contents/MacOS/VessoraVPN").string(), download.string()};
    const std::string folders[] = {(staging_ / "incoming").string(), (staging_ / "incoming/VessoraVPN.app").string()};
    const pid_t person = ::fork();
    if (person == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(kPerson) != 0 || ::setuid(kPerson) != 0) ::_exit(2);
      for (;;) {
        (void)::pwrite(sealed->descriptor(), unsigned_.data(), unsigned_.size(), 0);
        (void)::ftruncate(sealed->descriptor(), 0);
        for (const auto& folder : folders) (void)::mkdir(folder.c_str(), 0777);
        for (const auto& target : targets) {
          const int file = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
          if (file < 0) continue;
          (void)::write(file, unsigned_.data(), unsigned_.size());
          ::close(file);
        }
      }
    }
    ASSERT_GT(person, 0);
    // Root starts only once the person is at it.
    const bool rewriting = vessora::testing::eventually([&] { return fileContents(download) == unsigned_; },
                                                        std::chrono::seconds(10), std::chrono::milliseconds(1));
    const auto answer = handOver(sealed->descriptor(), build, signature);
    ::kill(person, SIGKILL);
    ::waitpid(person, nullptr, 0);
    ASSERT_TRUE(rewriting);
    ASSERT_EQ(answer.status, 0) << "round " << round << ": " << answer.error;
    ASSERT_EQ(test::treeDigest(installed_), digest) << "round " << round;
  }
}

// Where no one can say yes, nothing is installed and the person is told.
TEST_F(RootUpdateTest, ARefusedPromptInstallsNothing) {
  const fs::path archive = folder_ / "VessoraVPN-200.tar.gz";
  publish("200", archive);
  auto sealed = SealedArchive::copyOf(archive, fs::file_size(archive));
  ASSERT_TRUE(sealed.isSuccess());
  const fs::path dismissed = folder_ / "dismissed";
  std::ofstream(dismissed) << "#!/bin/sh\nexit 126\n";
  fs::permissions(dismissed, fs::perms(0755));
  const std::string before = test::treeDigest(installed_);
  const struct {
    std::vector<std::string> prompt;
    system::AuthorizationError expected;
  } cases[] = {{{dismissed.string()}, system::AuthorizationError::canceled},
               {{(folder_ / "no-pkexec").string()}, system::AuthorizationError::unavailable},
               {{}, system::AuthorizationError::unavailable}};
  for (const auto& c : cases) {
    const auto installed = PrivilegedUpdate(c.prompt, installer_).install(*sealed, key_.sign(archive), "200");
    ASSERT_TRUE(installed.isFailure());
    const auto* error = installed.error().as<system::AuthorizationError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(*error, c.expected);
    EXPECT_EQ(test::treeDigest(installed_), before);
  }
}

}  // namespace
}  // namespace vessora::update
