/*
 * Drives HiveCheckFlow with the real hive and uninstaller clients against fake helpers that listen
 * in a temporary folder. The fixture's blessing plays the installer: it asks a scripted prompt,
 * then starts or replaces a listener. Installs and helper requests go to one shared journal, which
 * lets the tests compare their order. Time stands on a manual clock, so a flow begins only once a
 * test advances it, and the main run loop is then run until the output has counted a completion.
 */
#include "vpn/helper_link/hive_check_flow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/system/authorizer.h"
#include "foundation/logging/comet_logger.h"
#include "foundation/logging/shared_log_recorder.h"
#include "testing/temp_folder.h"
#include "testing/tools/tool_box.h"
#include "vpn/helper_link/helper_blessing.h"
#include "vpn/helper_link/test/helper_test_peers.h"
#include "vpn/helper_link/sm_job_less_authorization.h"
#include "vpn/helper_link/vessora_hive_client.h"
#include "vpn/helper_link/vessora_uninstaller_client.h"

namespace vessora {
namespace {

using testing::FakeHive;
using testing::HelperListener;
using testing::Mailbox;

// The client is made to expect kOwn. kOld differs from it in both numbers, so a hive that reports
// kOld has to be replaced.
const FakeHive::Versions kOwn{"2.1.2", "426689335"};
const FakeHive::Versions kOld{"2.1.1", "426689300"};

// Counts the calls, so that a second completion can be told from the first. Plain integers are
// enough because the flow makes both calls on the main queue.
class RecordingOutput final : public HiveCheckFlowOutput {
 public:
  void showWaitScreen() override { ++waitScreens; }
  void hiveCheckCompleted() override { ++completions; }
  int waitScreens = 0;
  int completions = 0;
};

// Installs the test's helpers as the installer would: with the run's
// authorization, the uninstaller by starting its listener, the hive by
// replacing its listener with one that carries the bundle's versions.
class TestBlessing final : public HelperBlessing {
 public:
  std::function<void(const std::string&)> install;
  std::shared_ptr<SMJobLessAuthorization> authorization;
  std::shared_ptr<Mailbox<std::string>> journal;

  FuturePtr<bool> bless(std::string label) override {
    // Asking comes first, so a refusal leaves no journal line and starts no helper.
    if (!authorization->obtain()) return Future<bool>::withError(FutureError::none);
    // Written before the helper starts, so this line precedes whatever the new helper records.
    journal->put("install " + label);
    install(label);
    return Future<bool>::withValue(true);
  }
};

class HiveCheckFlowTest : public ::testing::Test {
 protected:
  // The table test calls this again for each row, so it has to clear what an earlier row left
  // behind: the output's counts, the recorded prompts, the authorization and the log.
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the clients only talk to helpers that run as root";
    output_ = std::make_shared<RecordingOutput>();
    prompt_.clearCalls();
    hive_->journal = journal_;
    setPrompt(0);
    // A new object drops an authorization granted earlier; otherwise a later row would install
    // without asking and its prompt count would be too low.
    blessing_->authorization =
        std::make_shared<SMJobLessAuthorization>(system::Authorizer({prompt_.path("prompt").string()}));
    blessing_->journal = journal_;
    // Runs inside bless before its future completes, so the listener is already up when the client
    // goes on to connect.
    blessing_->install = [this](const std::string& label) {
      if (label == intercomm::kUninstallerServiceName) {
        uninstallerListener_.stop();
        ASSERT_TRUE(uninstallerListener_.start(folder_.path(), label, HelperListener::uninstaller(uninstaller_)));
      } else {
        // The same fake hive serves before and after the replacement. Its versions change while no
        // listener is running, so the new versions are not seen through the old listener.
        hiveListener_.stop();
        hive_->setVersions(bundled_);
        ASSERT_TRUE(hiveListener_.start(folder_.path(), label, HelperListener::hive(hive_)));
      }
    };
    flow_ = HiveCheckFlow::make(
        {[this] { return hiveClient(); },
         [this] { return VessoraUninstallerClient::make({.socketRoot = folder_.path(), .blessing = blessing_}); },
         &CometLogger::shared()},
        output_);
    testing::SharedLogRecorder::attached().clear();
  }
  // Also called by hand between rows. The flow and the client are let go before the listeners
  // stop, so a closing link does not set them going again.
  void TearDown() override {
    flow_.reset();
    client_.reset();
    hiveListener_.stop();
    uninstallerListener_.stop();
  }

  std::shared_ptr<VessoraHiveClient> hiveClient() {
    // The flow can ask for the client from another thread after an install, while a test asks on
    // its own; the lock makes sure both get the same one.
    std::lock_guard lock(clientMutex_);
    if (!client_) {
      client_ = VessoraHiveClient::make({.socketRoot = folder_.path(),
                                         .shortVersion = kOwn.shortVersion,
                                         .bundleVersion = kOwn.bundleVersion,
                                         .blessing = blessing_,
                                         .logger = &CometLogger::shared()});
    }
    return client_;
  }

  void installHive(FakeHive::Versions versions) {
    hive_->setVersions(std::move(versions));
    ASSERT_TRUE(hiveListener_.start(folder_.path(), intercomm::kHiveServiceName, HelperListener::hive(hive_)));
  }
  // The prompt's exit status decides: 0 grants the authorization, while the 126 and 127 used below
  // deny it.
  void setPrompt(int status) { prompt_.script({{{"prompt"}, "", "", status}}); }
  // One command line is recorded for each time the prompt ran, so an install covered by the cached
  // authorization adds none.
  int prompts() const { return static_cast<int>(prompt_.commandLines().size()); }

  // Runs one flow to its end on the manual clock.
  bool run(HiveCheckFlow::Request request) {
    // A test may run several flows on one output, so the end is a count above the earlier one:
    // after one completion, the next run waits for the second.
    const int before = output_->completions;
    flow_->navigate(request);
    clock_.advance(dispatch::seconds(2));
    return dispatch::MainRunLoop::runUntil([&] { return output_->completions > before; });
  }

  std::vector<std::string> journal() {
    // Empties the journal without waiting, so a later call returns only what was added since.
    std::vector<std::string> lines;
    while (auto line = journal_->take(std::chrono::milliseconds(0))) lines.push_back(*line);
    return lines;
  }
  static int hiveEvents() {
    int count = 0;
    // A match at position 0 means the line begins with the text; the comparison adds 1 or 0.
    for (const auto& line : testing::SharedLogRecorder::attached().lines()) count += line.rfind("event Hive", 0) == 0;
    return count;
  }

  // Has to stay ahead of clock_, since members are initialized in this order and the cast below
  // relies on the manual clock being in place.
  dispatch::ManualClockScope scope_;
  dispatch::ManualClock& clock_ = static_cast<dispatch::ManualClock&>(dispatch::clock());
  testing::TempFolder folder_;
  // Built inside folder_, which therefore has to be declared first.
  testing::ToolBox prompt_{folder_ / "tools", {"prompt"}};
  std::shared_ptr<Mailbox<std::string>> journal_ = std::make_shared<Mailbox<std::string>>();
  std::shared_ptr<FakeHive> hive_ = std::make_shared<FakeHive>();
  std::shared_ptr<testing::FakeUninstaller> uninstaller_ = std::make_shared<testing::FakeUninstaller>(journal_);
  // The versions a hive reports once the blessing has installed it.
  FakeHive::Versions bundled_ = kOwn;
  HelperListener hiveListener_;
  HelperListener uninstallerListener_;
  std::shared_ptr<TestBlessing> blessing_ = std::make_shared<TestBlessing>();
  std::shared_ptr<RecordingOutput> output_ = std::make_shared<RecordingOutput>();
  std::mutex clientMutex_;
  std::shared_ptr<VessoraHiveClient> client_;
  std::shared_ptr<HiveCheckFlow> flow_;
};

TEST_F(HiveCheckFlowTest, DecidesByTheInstalledHiveAndTheAuthorization) {
  // The last entry is the check that follows the install. A missing hive cannot record the first
  // check, so that one appears only in the longer list, for a hive that was there.
  const std::vector<std::string> replaced = {"install io.vessora.main.uninstaller", "uninstall",
                                             "install io.vessora.main.hive", "version"};
  auto checkedThenReplaced = replaced;
  checkedThenReplaced.insert(checkedThenReplaced.begin(), "version");
  struct Row {
    const char* name;
    std::optional<FakeHive::Versions> installed;
    FakeHive::Versions bundled;
    int prompt;
    std::vector<std::string> journal;
    XPCClientState state;
    int hiveEvents;
    int prompts;
  };
  // In the last row the check reads 2.1.1 where 2.1.2 is expected, so the flow turns to install.
  // The prompt exits with 127 before anything is installed, which leaves a single version line,
  // one Hive event, one prompt and a client that still requires an update.
  const Row rows[] = {
      {"same versions", kOwn, kOwn, 0, {"version"}, XPCClientState::connected, 0, 0},
      // Installing both helpers asks once.
      {"missing hive", std::nullopt, kOwn, 0, replaced, XPCClientState::connected, 0, 1},
      {"other versions", kOld, kOwn, 0, checkedThenReplaced, XPCClientState::connected, 0, 1},
      // A bundle whose hive still differs: replaced once, then given up.
      {"bundled hive differs too", kOld, kOld, 0, checkedThenReplaced, XPCClientState::requireUpdate, 1, 1},
      {"authorization dismissed", std::nullopt, kOwn, 126, {}, XPCClientState::requireUpdate, 1, 1},
      {"authorization refused", kOld, kOwn, 127, {"version"}, XPCClientState::requireUpdate, 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The framework has already set the fixture up once, so it is taken down before each row
    // starts afresh.
    TearDown();
    SetUp();
    if (row.installed) installHive(*row.installed);
    // Set before the run, because the install callback reads it when the hive is replaced.
    bundled_ = row.bundled;
    setPrompt(row.prompt);

    ASSERT_TRUE(run(HiveCheckFlow::Request::check));
    EXPECT_EQ(journal(), row.journal);
    EXPECT_EQ(hiveClient()->state(), row.state);
    EXPECT_EQ(hiveEvents(), row.hiveEvents);
    EXPECT_EQ(output_->completions, 1);
    EXPECT_EQ(prompts(), row.prompts);
  }
}

TEST_F(HiveCheckFlowTest, ADismissedAuthorizationIsAskedForAgainOnTheNextInstall) {
  // The denial must not be remembered: the second install asks again, hence two prompts in the
  // end. Both runs request an install, so no version check comes ahead of the uninstaller.
  setPrompt(126);
  ASSERT_TRUE(run(HiveCheckFlow::Request::install));
  EXPECT_EQ(journal(), std::vector<std::string>{});
  setPrompt(0);
  ASSERT_TRUE(run(HiveCheckFlow::Request::install));
  EXPECT_EQ(journal(), (std::vector<std::string>{"install io.vessora.main.uninstaller", "uninstall",
                                                 "install io.vessora.main.hive", "version"}));
  EXPECT_EQ(prompts(), 2);
  EXPECT_EQ(hiveClient()->state(), XPCClientState::connected);
}

TEST_F(HiveCheckFlowTest, ChecksTwoSecondsAfterTheRoute) {
  installHive(kOwn);
  flow_->navigate(HiveCheckFlow::Request::check);
  // At 1.9 seconds neither the screen nor the hive may have heard anything; the further 0.1
  // reaches the two seconds exactly.
  clock_.advance(dispatch::seconds(1.9));
  dispatch::MainRunLoop::runUntilIdle();
  EXPECT_EQ(output_->waitScreens, 0);
  EXPECT_FALSE(journal_->take(std::chrono::milliseconds(100)).has_value());
  clock_.advance(dispatch::seconds(0.1));
  EXPECT_EQ(journal_->take(), "version");
  EXPECT_TRUE(dispatch::MainRunLoop::runUntil([&] { return output_->completions == 1; }));
  EXPECT_EQ(output_->waitScreens, 1);
}

TEST_F(HiveCheckFlowTest, ASecondCheckWhileOneWaitsLeavesTheDecisionToTheFirst) {
  installHive(kOwn);
  // With its reply held, the first check keeps the client initializing. The second check finds
  // that state and leaves without completing.
  hive_->holdReplies();
  flow_->navigate(HiveCheckFlow::Request::check);
  flow_->navigate(HiveCheckFlow::Request::check);
  clock_.advance(dispatch::seconds(2));
  EXPECT_EQ(journal_->take(), "version");
  EXPECT_EQ(hiveClient()->state(), XPCClientState::initializing);
  dispatch::MainRunLoop::runUntilIdle();
  EXPECT_EQ(output_->completions, 0);

  hive_->releaseHeld();
  EXPECT_TRUE(dispatch::MainRunLoop::runUntil([&] { return output_->completions == 1; }));
  // Gives a wrong second completion the chance to arrive before the count is checked again.
  dispatch::MainRunLoop::runUntilIdle();
  EXPECT_EQ(output_->completions, 1);
  // The one version line was taken above, so an empty journal shows that the second check sent no
  // request of its own.
  EXPECT_EQ(journal(), std::vector<std::string>{});
  EXPECT_EQ(hiveClient()->state(), XPCClientState::connected);
}

}  // namespace
}  // namespace vessora
