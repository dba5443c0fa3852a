#include "platform/keychain/agent_backend.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/keychain/backend_contract.h"
#include "testing/eventually.h"

namespace vessora::keychain {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

std::shared_ptr<Backend> makeAgent() { return std::make_shared<AgentBackend>(VESSORA_MEMORY_AGENT); }

INSTANTIATE_TEST_SUITE_P(Agent, BackendContract, ::testing::Values(BackendMaker{"agent", &makeAgent}));

Attributes item(const std::string &account) {
  Attributes attributes;
  attributes.service = "s";
  attributes.account = account;
  return attributes;
}

Query all() {
  Query query;
  query.service = "s";
  query.matchAll = true;
  query.returnAttributes = true;
  return query;
}

bool ended(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Dead but not yet reaped: its link is closed.
bool died(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto end = line.rfind(')');
  return end != std::string::npos && line.compare(end, 4, ") Z ") == 0;
}

TEST(AgentBackendTest, AnIdleAgentEndsAndTheNextCallStartsAnother) {
  // Calls come at a fifth of the idle time apart: a loaded machine would
  // have to hold one back over a second for the agent to go early.
  auto store = std::make_shared<AgentBackend>(VESSORA_MEMORY_AGENT, 1500ms);
  ASSERT_EQ(store->add(item("a"), Data{1}), success);
  const pid_t first = store->agentProcess();
  ASSERT_GT(first, 0);
  // Calls keep it: each one puts the idle end further off.
  for (int i = 0; i < 6; ++i) {
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(store->copyMatching(all()).items.size(), 1u);
  }
  EXPECT_EQ(store->agentProcess(), first);

  ASSERT_TRUE(eventually([&] { return store->agentProcess() < 0; }, 10s));
  EXPECT_TRUE(eventually([&] { return ended(first); }, 10s)) << "the agent was not reaped";
  // The stand-in's items went with it: what answers now is a new agent.
  EXPECT_EQ(store->copyMatching(all()).status, itemNotFound);
  EXPECT_NE(store->agentProcess(), first);
  EXPECT_GT(store->agentProcess(), 0);
}

TEST(AgentBackendTest, AnAgentThatDiedBetweenCallsIsStartedAgainForTheNextOne) {
  auto store = std::make_shared<AgentBackend>(VESSORA_MEMORY_AGENT);
  store->open();
  const pid_t first = store->agentProcess();
  ASSERT_GT(first, 0);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  ASSERT_TRUE(eventually([&] { return died(first); }, 10s));
  EXPECT_EQ(store->add(item("b"), Data{2}), success);
  EXPECT_NE(store->agentProcess(), first);
  EXPECT_EQ(store->copyMatching(all()).items.size(), 1u);
}

TEST(AgentBackendTest, WithoutItsProgramEveryCallFailsAsNoStore) {
  auto store = std::make_shared<AgentBackend>("/nonexistent/keychain-agent");
  store->open();
  EXPECT_EQ(store->add(item("a"), Data{1}), notAvailable);
  EXPECT_EQ(store->copyMatching(all()).status, notAvailable);
  EXPECT_EQ(store->agentProcess(), -1);
}

TEST(AgentBackendTest, LettingTheStoreGoEndsItsAgent) {
  auto store = std::make_shared<AgentBackend>(VESSORA_MEMORY_AGENT);
  store->open();
  const pid_t agent = store->agentProcess();
  ASSERT_GT(agent, 0);
  store.reset();
  EXPECT_TRUE(eventually([&] { return ended(agent); }, 10s));
}

}  // namespace
}  // namespace vessora::keychain
