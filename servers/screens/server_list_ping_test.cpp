/*
 * Checks how ping results travel from a Server to the row of an open list. Fake catalogues feed a
 * real ServersPresenter, a recording list notes which rows it is told to reload, and a manual
 * clock holds queued work until the test runs it. One test stores results from a second thread
 * while lists are being opened; the other rebuilds the rows between results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dispatch/clock.h"
#include "servers/screens/servers_presenter.h"

namespace vessora {
namespace {

// Each call copies the records but shares their servers: replacing records leaves earlier lists
// alone, while setPing reaches them all.
class Catalogue final : public ServersModuleOutput {
 public:
  SharedServerRecords servers() const override { return std::make_shared<const std::vector<ServerRecord>>(records); }
  void didSelect(const ServerRecord&) override {}
  std::vector<ServerRecord> records;
};

// Remembers the thread it is made on, so it must be created on the test's main thread. offMain
// counts reloads that arrive on another one. The cast expects city rows only.
class RecordingList final : public ServersControllerInput {
 public:
  void reloadData() override {}
  void reloadRow(const std::shared_ptr<ServerListRecord>& row) override {
    offMain += std::this_thread::get_id() != main;
    reloaded.push_back(static_cast<const ServerListCityRecord&>(*row).city());
  }
  std::thread::id main = std::this_thread::get_id();
  int offMain = 0;
  std::vector<std::string> reloaded;
};

// The ping stage stores statuses on its own threads while lists open on the
// main thread and start following the same servers.
TEST(ServerListPingTest, ResultsReachTheListOnTheMainQueueWhileListsOpen) {
  dispatch::ManualClockScope clock;
  auto catalogue = std::make_shared<Catalogue>();
  for (const char* city : {"Paris", "Lyon", "Nice"}) {
    auto server = std::make_shared<Server>();
    server->city = city;
    catalogue->records.push_back({Server::Group::premium, city, "FR", server});
  }
  // Lets the pinger stop early once all the lists are open; the 2000 rounds are only an upper
  // limit.
  std::atomic<bool> done = false;
  std::thread pinger([&] {
    for (int i = 0; i < 2000 && !done; ++i) {
      for (const auto& record : catalogue->records) record.server->setPing(Server::PingStatus::medium(0.1));
    }
  });
  std::vector<std::shared_ptr<ServersPresenter>> lists;
  for (int i = 0; i < 50; ++i) lists.push_back(ServersPresenter::make(catalogue, {}));
  done = true;
  pinger.join();

  auto list = std::make_shared<RecordingList>();
  // The list is attached after the pinger has ended, so the recorder itself is not touched by two
  // threads.
  lists.back()->setViewInput(list);
  catalogue->records[1].server->setPing(Server::PingStatus::low(0.5));
  EXPECT_TRUE(list->reloaded.empty()) << "not on the storing thread's stack";
  clock.runUntilIdle();
  ASSERT_FALSE(list->reloaded.empty());
  // Looks at the last reload only, since results queued earlier may be delivered in the same run.
  EXPECT_EQ(list->reloaded.back(), "Lyon");
  EXPECT_EQ(list->offMain, 0);
}

// A search after the catalogue changed builds the rows anew; a result that
// arrives then reaches the new build's row of its server.
TEST(ServerListPingTest, ResultsReachTheRowsOfTheLatestBuild) {
  dispatch::ManualClockScope clock;
  auto catalogue = std::make_shared<Catalogue>();
  auto server = std::make_shared<Server>();
  catalogue->records.push_back({Server::Group::premium, "Paris", "FR", server});
  auto presenter = ServersPresenter::make(catalogue, {});
  auto list = std::make_shared<RecordingList>();
  presenter->setViewInput(list);
  const struct {
    const char* city;
    bool rebuild;
  } steps[] = {{"Paris", false}, {"Lyon", true}, {"Nice", true}};
  for (const auto& step : steps) {
    if (step.rebuild) {
      // The same server gets a record with a new city name, so the name that is reloaded tells
      // which build the row came from.
      catalogue->records = {{Server::Group::premium, step.city, "FR", server}};
      presenter->cancelSearch();
    }
    list->reloaded.clear();
    server->setPing(Server::PingStatus::low(0.5));
    clock.runUntilIdle();
    // Comparing the whole list also catches a row of an older build that still follows the server,
    // as it would add a second entry.
    EXPECT_EQ(list->reloaded, std::vector<std::string>{step.city}) << step.city;
  }
}

}  // namespace
}  // namespace vessora
