/*
 * Runs the uninstaller client against a listener in a temporary folder and checks how a removal
 * request ends: without a link, with a reply, and with no reply in time. A shared helper turns the
 * future into a result the test thread can wait for. The fixture needs root and skips its tests
 * otherwise.
 */
#include "vpn/helper_link/vessora_uninstaller_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/dispatch/clock.h"
#include "testing/temp_folder.h"
#include "vpn/helper_link/helper_call.h"
#include "vpn/helper_link/test/helper_test_peers.h"
#include "vpn/helper_link/xpc_client_errors.h"

namespace vessora {
namespace {

using testing::Mailbox;

// An uninstaller that takes the request and never answers.
class SilentUninstaller final : public IntercommUninstallerType {
 public:
  void uninstallWithCompletion(std::function<void()> completion) override { held.put(std::move(completion)); }
  Mailbox<std::function<void()>> held;
};

// The future's outcome once it came (on any thread); null when it did not.
std::shared_ptr<const Result<Void>> outcome(const FuturePtr<Void>& future) {
  // Shared with the observer, which may still run after this function has given up waiting and
  // returned.
  auto box = std::make_shared<Mailbox<std::shared_ptr<const Result<Void>>>>();
  future->observe([box](const Result<Void>& r) { box->put(std::make_shared<const Result<Void>>(r)); });
  return box->take().value_or(nullptr);
}

class VessoraUninstallerClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "the client only talks to an uninstaller that runs as root";
  }
  void TearDown() override {
    // The client goes first, so its destructor closes the link while the listener is still
    // running.
    client_.reset();
    listener_.stop();
  }

  testing::TempFolder folder_;
  testing::HelperListener listener_;
  // Reads folder_, which is therefore declared above it. The time limit is the amount the timeout
  // test advances the clock by.
  std::shared_ptr<VessoraUninstallerClient> client_ =
      VessoraUninstallerClient::make({.socketRoot = folder_.path(), .callTimeout = dispatch::seconds(30)});
};

TEST_F(VessoraUninstallerClientTest, UninstallWithoutALinkFailsAndLeavesUndefined) {
  auto result = outcome(client_->uninstall());
  ASSERT_NE(result, nullptr);
  ASSERT_TRUE(result->isFailure());
  // No connect call came before, so the request fails without reaching a helper.
  EXPECT_TRUE(result->error().is(XPCCommonClientError::incorrectType()));
  EXPECT_EQ(client_->state(), XPCClientState::undefined);
}

TEST_F(VessoraUninstallerClientTest, UninstallAsksTheUninstallerAndLetsAnUnusedLinkGo) {
  auto journal = std::make_shared<Mailbox<std::string>>();
  ASSERT_TRUE(listener_.start(folder_.path(), intercomm::kUninstallerServiceName,
                              testing::HelperListener::uninstaller(std::make_shared<testing::FakeUninstaller>(journal))));
  client_->connect();
  auto result = outcome(client_->uninstall());
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->isSuccess());
  EXPECT_EQ(journal->take(), "uninstall");
  // Never installed in this run: the link is not kept.
  EXPECT_EQ(client_->connection(), nullptr);
}

TEST_F(VessoraUninstallerClientTest, UninstallEndsWhenTheUninstallerNeverAnswers) {
  // Set up before the request, so that its 30-second limit runs on the manual clock and the test
  // need not really wait.
  dispatch::ManualClockScope clock;
  auto silent = std::make_shared<SilentUninstaller>();
  ASSERT_TRUE(
      listener_.start(folder_.path(), intercomm::kUninstallerServiceName, testing::HelperListener::uninstaller(silent)));
  client_->connect();
  auto pending = client_->uninstall();
  // Kept, so the request stays unanswered rather than dropped.
  auto held = silent->held.take();
  // The client arms the limit before it sends, so once the request has arrived the clock can be
  // moved.
  ASSERT_TRUE(held.has_value());
  static_cast<dispatch::ManualClock&>(dispatch::clock()).advance(dispatch::seconds(30));
  auto result = outcome(pending);
  ASSERT_NE(result, nullptr);
  ASSERT_TRUE(result->isFailure());
  const auto* error = result->error().as<XPCCommonClientError>();
  ASSERT_NE(error, nullptr);
  // Equality of these errors looks at the kind alone, so the timeout inside is checked separately.
  EXPECT_EQ(error->kind, XPCCommonClientError::Kind::proxy);
  EXPECT_TRUE(error->underlying->is(HelperCallTimedOut{"uninstallWithCompletion:"}));
}

}  // namespace
}  // namespace vessora
