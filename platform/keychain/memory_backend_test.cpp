#include "platform/keychain/memory_backend.h"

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

}  // namespace
}  // namespace vessora::keychain
