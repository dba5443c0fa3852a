/*
 * Runs the conveyor against a fake catalogue and a fake echo network, and checks the order of its
 * reports and the outcome of its future. Each test makes a suspended conveyor; most pass it to
 * watch, which logs the callbacks in events, and then to run, which resumes the queue and turns
 * the main run loop until the future is settled. The loop has to turn because the fake catalogue
 * answers on the main queue. Callbacks may come from queue threads, so events has its own mutex.
 */
#include "servers/server_fetcher_conveyor.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>

#include "api/response.h"
#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/queue.h"
#include "servers/catalogue_test_support.h"
#include "servers/fetching_servers_operation.h"
#include "servers/icmp/fake_echo_socket.h"

namespace vessora {
namespace {

using Conveyor = ServerFetcherConveyor;

// Answers the catalogue request on the main queue, as the router does.
struct FakeInteractor final : CatalogueInteractor {
  // By default a success with no groups, which the empty-catalogue test relies on.
  Result<MainInteractorResult> answer = MainInteractorResult{};
  std::atomic<int> requests = 0;

  void requestServers(ServersCompletion completion) override {
    ++requests;
    // The block takes copies of the completion and the answer, so it does not touch the fake when
    // it runs later.
    dispatch::Queue::main().async([completion, answer = answer] { completion(answer); });
  }
  std::shared_ptr<Server> lastUsedServer() const override { return nullptr; }
  std::optional<PreferredServerType> preferredServer() const override { return std::nullopt; }
  std::optional<Customer> customer() const override { return std::nullopt; }
};

class ServerFetcherConveyorTest : public ::testing::Test {
 protected:
  void watch(const std::shared_ptr<Conveyor>& conveyor) {
    conveyor->setStateChangeClosure([this](Conveyor::State state, bool succeeded) {
      // Indexed by the value of State, so the names must keep the enumerators' order: fetch is 0,
      // convert 1, ping 2.
      static const char* const names[] = {"fetch", "convert", "ping"};
      record(std::string(names[static_cast<int>(state)]) + (succeeded ? "+" : "-"));
    });
    conveyor->setPingProgress([this](double fraction) {
      EXPECT_GE(fraction, 0.0);
      EXPECT_LE(fraction, 1.0);
      record("progress");
    });
  }

  // Runs the conveyor to its outcome.
  Result<MainOperationsResult> run(const std::shared_ptr<Conveyor>& conveyor) {
    std::optional<Result<MainOperationsResult>> outcome;
    std::mutex mutex;
    // Observed before the queue is resumed. The observer writes to locals of this call, under the
    // mutex that the waiting loop also takes.
    conveyor->completionFuture()->observe([&](const Result<MainOperationsResult>& result) {
      std::lock_guard lock(mutex);
      outcome = result;
    });
    conveyor->operationQueue().setSuspended(false);
    EXPECT_TRUE(dispatch::MainRunLoop::runUntil([&] {
      std::lock_guard lock(mutex);
      return outcome.has_value();
    }));
    std::lock_guard lock(mutex);
    // If the wait ran out, initializing stands in: the drain completes with other errors, so a
    // timeout cannot pass for an expected failure.
    return outcome.value_or(Result<MainOperationsResult>(Conveyor::ConveyorError::initializing));
  }

  void record(std::string event) {
    std::lock_guard lock(eventsMutex);
    events.push_back(std::move(event));
  }

  PingEnvironment environment() {
    network->behaviour = test::FakeEchoNetwork::Behaviour::echo;
    PingEnvironment environment;
    environment.callbackQueue = &dispatch::Queue::main();
    environment.openSocket = network->opener();
    // Gives an empty IPv4 address for whatever host is asked, so no name lookup is made.
    environment.resolve = [](const std::string&) -> Result<sockaddr_in> {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      return address;
    };
    return environment;
  }

  std::shared_ptr<FakeInteractor> interactor = std::make_shared<FakeInteractor>();
  std::shared_ptr<test::FakeEchoNetwork> network = std::make_shared<test::FakeEchoNetwork>();
  std::mutex eventsMutex;
  std::vector<std::string> events;
};

TEST_F(ServerFetcherConveyorTest, ANormalRunReportsEachStageAndPingsEveryRecord) {
  auto berlinJSON = test::serverJSON("Berlin", "DE", 1, {"freemium"});
  // Berlin gets the same coordinates as the account's location below, so it must come out as the
  // best record although Paris is first in the catalogue.
  berlinJSON["latitude"] = 52.5;
  berlinJSON["longitude"] = 13.4;
  auto berlin = test::server(berlinJSON);
  interactor->answer = MainInteractorResult{
      groupServers({test::server(test::serverJSON("Paris", "FR", 1, {"freemium"})),
                    berlin}),
      GeoLocation{"1.1.1.1", "52.5", "13.4", {}, {}}};
  auto conveyor = Conveyor::make(interactor, environment());
  watch(conveyor);
  // Turns the main loop while the queue is still suspended, to show that making a conveyor
  // requests nothing.
  dispatch::MainRunLoop::runUntilIdle();
  EXPECT_EQ(interactor->requests, 0) << "nothing runs before the owner resumes";

  auto outcome = run(conveyor);
  ASSERT_TRUE(outcome) << outcome.error().description();
  // Two records give two progress events, between the conversion's report and the ping's.
  EXPECT_EQ(events, (std::vector<std::string>{"fetch+", "convert+", "progress", "progress", "ping+"}));
  ASSERT_EQ(outcome->serverRecords->size(), 2u);
  for (const auto& record : *outcome->serverRecords) {
    EXPECT_EQ(record.server->ping().kind, Server::PingStatus::Kind::hight) << record.city;
  }
  EXPECT_EQ(outcome->context.bestRecord->city, "Berlin");
}

// The later stages still run after the failure: the conversion has no result, which the drain
// turns into cancelled, and the ping stage reports success with no progress.
TEST_F(ServerFetcherConveyorTest, AFailedCatalogueRequestTakesTheFailurePath) {
  interactor->answer = Error(ErrorResponse{500, "down"});
  auto conveyor = Conveyor::make(interactor, environment());
  watch(conveyor);
  auto outcome = run(conveyor);
  EXPECT_EQ(events, (std::vector<std::string>{"fetch-", "convert-", "ping+"}));
  ASSERT_TRUE(outcome.isFailure());
  EXPECT_TRUE(outcome.error().is(Conveyor::ConveyorError::cancelled));
}

TEST_F(ServerFetcherConveyorTest, AnEmptyCatalogueSucceedsWithoutPinging) {
  auto conveyor = Conveyor::make(interactor, environment());
  watch(conveyor);
  auto outcome = run(conveyor);
  EXPECT_EQ(events, (std::vector<std::string>{"fetch+", "convert+", "ping+"}));
  ASSERT_TRUE(outcome);
  // The list is present but empty, which is why the conversion counts as a success.
  EXPECT_TRUE(outcome->serverRecords->empty());
  EXPECT_FALSE(outcome->context.bestRecord);
  EXPECT_EQ(network->sentCount(), 0u);
}

TEST_F(ServerFetcherConveyorTest, ACancelledFetchSendsNothingAndFails) {
  auto conveyor = Conveyor::make(interactor, environment());
  watch(conveyor);
  // The fetch was added first, so it is at the front; it is cancelled while the queue is
  // suspended, before it can send its request.
  conveyor->operationQueue().operations().front()->cancel();
  auto outcome = run(conveyor);
  EXPECT_EQ(interactor->requests, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"fetch-", "convert-", "ping+"}));
  ASSERT_TRUE(outcome.isFailure());
  EXPECT_TRUE(outcome.error().is(Conveyor::ConveyorError::cancelled));
}

TEST_F(ServerFetcherConveyorTest, AConveyorReleasedBeforeItsOutcomeFailsAsDestroyed) {
  auto conveyor = Conveyor::make(interactor, environment());
  // Taken before the release, since the conveyor is the way to it.
  auto future = conveyor->completionFuture();
  conveyor->operationQueue().setSuspended(false);
  // The catalogue's answer waits for the main queue, which turns only in runUntil below, so the
  // release comes before it.
  conveyor.reset();
  std::atomic<bool> destroyed = false;
  future->observe([&](const Result<MainOperationsResult>& result) {
    destroyed = result.isFailure() && result.error().is(Conveyor::ConveyorError::destroyed);
  });
  EXPECT_TRUE(dispatch::MainRunLoop::runUntil([&] { return destroyed.load(); }));
}

}  // namespace
}  // namespace vessora
