#include "platform/keychain/memory_backend.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/keychain/backend.h"

#include "platform/keychain/backend_contract.h"

namespace vessora::keychain {
namespace {

std::shared_ptr<Backend> makeMemory() { return std::make_shared<InMemoryBackend>(); }

INSTANTIATE_TEST_SUITE_P(InMemory, BackendContract, ::testing::Values(BackendMaker{"memory", &makeMemory}));

TEST(InMemoryBackendTest, FailedStoreChangesNothing) {
  InMemoryBackend store;
  Attributes item;
  item.service = "s";
  item.account = "k";
  ASSERT_EQ(store.add(item, Data{1}), success);
  Query query;
  query.account = "k";
  query.returnData = true;

  store.failNextStore(notAvailable);
  EXPECT_EQ(store.update(query, Data{2}, std::nullopt), notAvailable);
  EXPECT_EQ(store.copyMatching(query).items.at(0).data, Data{1});
  // The failure is spent on one write.
  EXPECT_EQ(store.update(query, Data{2}, std::nullopt), success);
}

// A worker may still reach the keychain while the program exits: the
// installed store outlives the exit handlers, which one registered before
// the store was first asked for runs after.
TEST(InstalledBackendTest, StaysReachableWhileTheProgramExits) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atexit([] {
      Query query;
      query.account = "k";
      ::_exit(backend()->copyMatching(query).status == itemNotFound ? 0 : 3);
    });
    setBackend(std::make_shared<InMemoryBackend>());
    std::exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace vessora::keychain
