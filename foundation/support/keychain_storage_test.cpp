/*
 * Exercises KeychainStorage against an in-memory keychain, so the tests leave the user's own items
 * alone. The fixture installs a recording backend through keychain::setBackend before each test,
 * and separately built storages meet in it. Tests act through the storage, then check the returned
 * value, the status the storage kept and, where that is not enough, the backend's own items and
 * its record of look-ups. The kept status changes with later operations, so it is read straight
 * after the call it belongs to.
 */
#include "foundation/support/keychain_storage.h"

#include <gtest/gtest.h>

#include "platform/keychain/memory_backend.h"

namespace vessora {
namespace {

// Passes everything to an in-memory store and keeps the last look-up, to see
// what a listing asks the store for, and counts the look-ups.
class RecordingBackend final : public keychain::Backend {
 public:
  keychain::Status add(const keychain::Attributes& attributes, const Data& value) override {
    return items.add(attributes, value);
  }
  keychain::Status update(const keychain::Query& query, const Data& value,
                          std::optional<keychain::Accessibility> accessible) override {
    return items.update(query, value, accessible);
  }
  keychain::Found copyMatching(const keychain::Query& query) override {
    // Recorded before forwarding, so a look-up that finds nothing is kept and counted as well.
    lastLookUp = query;
    ++lookUps;
    return items.copyMatching(query);
  }
  keychain::Status remove(const keychain::Query& query) override { return items.remove(query); }

  keychain::InMemoryBackend items;
  std::optional<keychain::Query> lastLookUp;
  // Earlier reads add to this too, so a test sets it to zero just before the calls it wants to
  // count.
  int lookUps = 0;
};

class KeychainStorageTest : public ::testing::Test {
 protected:
  void SetUp() override { keychain::setBackend(backend); }
  void TearDown() override { keychain::setBackend(nullptr); }

  // An item of another program in the same store.
  void addForeignItem(const std::string& account) {
    // Goes straight to the store, because KeychainStorage files items under its own service name
    // only.
    keychain::Attributes foreign;
    foreign.service = "org.example.other";
    foreign.account = account;
    // ASSERT_EQ returns from the function it stands in, which therefore has to return void.
    ASSERT_EQ(backend->items.add(foreign, Data{'x'}), keychain::success);
  }
  bool foreignItemExists(const std::string& account) {
    keychain::Query query;
    query.service = "org.example.other";
    query.account = account;
    // Asks the inner store directly, so this check leaves lastLookUp and lookUps as they were.
    return backend->items.copyMatching(query).status == keychain::success;
  }

  std::shared_ptr<RecordingBackend> backend = std::make_shared<RecordingBackend>();
  // Built together with the fixture, before SetUp installs the backend: the tests rely on the
  // storage finding the backend when an operation runs, not when it is constructed.
  KeychainStorage storage;
};

TEST_F(KeychainStorageTest, StoringTwiceKeepsOneItemWithTheSecondValue) {
  EXPECT_TRUE(storage.set("first", "vessora.password"));
  EXPECT_TRUE(storage.set("second", "vessora.password"));
  EXPECT_EQ(storage.get("vessora.password"), "second");
  EXPECT_EQ(backend->items.count(), 1u);
  // Another instance addresses the same item.
  EXPECT_EQ(KeychainStorage().get("vessora.password"), "second");
}

TEST_F(KeychainStorageTest, FailedStoreKeepsTheOldValue) {
  ASSERT_TRUE(storage.set("old secret", "ikev2.passwd"));
  // A storage that deleted the old item before adding the new one would lose "old secret" at this
  // point.
  backend->items.failNextStore(keychain::notAvailable);
  EXPECT_FALSE(storage.set("new secret", "ikev2.passwd"));
  EXPECT_EQ(storage.lastResultCode(), keychain::notAvailable);
  EXPECT_EQ(storage.get("ikev2.passwd"), "old secret");
}

TEST_F(KeychainStorageTest, DeletingAMissingItemFails) {
  EXPECT_FALSE(storage.remove("vessora.user"));
  EXPECT_EQ(storage.lastResultCode(), keychain::itemNotFound);
  // Pins the number behind the name, so a renumbered constant fails here even though the
  // comparison above would still pass.
  EXPECT_EQ(storage.lastResultCode(), -25300);
  ASSERT_TRUE(storage.set("name", "vessora.user"));
  EXPECT_TRUE(storage.remove("vessora.user"));
  EXPECT_EQ(storage.get("vessora.user"), std::nullopt);
}

TEST_F(KeychainStorageTest, BoolsAreOneByte) {
  ASSERT_TRUE(storage.set(true, "flag.true"));
  ASSERT_TRUE(storage.set(false, "flag.false"));
  EXPECT_EQ(storage.getData("flag.true"), Data{1});
  EXPECT_EQ(storage.getData("flag.false"), Data{0});

  struct Case {
    Data stored;
    std::optional<bool> read;
  };
  // Only the first byte decides: {1, 0, 7} is true despite the bytes after it, and {0xff, 1} is
  // false because the 1 comes second. An empty value reads as absent, not as false.
  const Case cases[] = {
      {Data{}, std::nullopt}, {Data{1}, true},  {Data{1, 0, 7}, true},
      {Data{0}, false},       {Data{2}, false}, {Data{0xff, 1}, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(storage.set(c.stored, "flag"));
    EXPECT_EQ(storage.getBool("flag"), c.read) << c.stored.size();
  }
  EXPECT_EQ(storage.getBool("no.such.flag"), std::nullopt);
}

TEST_F(KeychainStorageTest, TextsRoundTripAndBadBytesAreReported) {
  ASSERT_TRUE(storage.set("", "vessora.username"));
  // An empty text is a stored value and comes back as "", distinct from the nullopt of a missing
  // item.
  EXPECT_EQ(storage.get("vessora.username"), "");
  ASSERT_TRUE(storage.set("пароль ✓", "vessora.password"));
  EXPECT_EQ(storage.get("vessora.password"), "пароль ✓");

  // Stored through the Data overload, since the text overload refuses bytes that are not UTF-8.
  ASSERT_TRUE(storage.set(Data{'o', 'k', 0xff, 0xfe}, "SessionRecord"));
  EXPECT_EQ(storage.get("SessionRecord"), std::nullopt);
  EXPECT_EQ(storage.lastResultCode(), keychain::invalidEncoding);
  EXPECT_EQ(storage.lastResultCode(), -67853);
  // Text that is not UTF-8 is not stored at all.
  EXPECT_FALSE(storage.set(std::string_view("\xc3\x28"), "bad"));
  // Read as raw data on purpose: get would be absent for badly encoded bytes too, and so could not
  // show that the item was never stored.
  EXPECT_EQ(storage.getData("bad"), std::nullopt);
}

TEST_F(KeychainStorageTest, PersistentReferenceDiffersFromTheValue) {
  ASSERT_TRUE(storage.set("secret", "ikev2.passwd"));
  const auto reference = storage.getData("ikev2.passwd", true);
  ASSERT_TRUE(reference);
  EXPECT_NE(*reference, (Data{'s', 'e', 'c', 'r', 'e', 't'}));
  EXPECT_EQ(storage.getData("missing", true), std::nullopt);

  // Read together, the text and the reference are those read apart, in one
  // look-up; bytes that are not text give neither.
  backend->lookUps = 0;
  const auto both = storage.getWithReference("ikev2.passwd");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->text, "secret");
  EXPECT_EQ(both->reference, *reference);
  EXPECT_EQ(backend->lookUps, 1);
  EXPECT_EQ(storage.getWithReference("missing"), std::nullopt);
  EXPECT_EQ(storage.lastResultCode(), keychain::itemNotFound);
  ASSERT_TRUE(storage.set(Data{0xff, 0xfe}, "SessionRecord"));
  EXPECT_EQ(storage.getWithReference("SessionRecord"), std::nullopt);
  EXPECT_EQ(storage.lastResultCode(), keychain::invalidEncoding);
}

TEST_F(KeychainStorageTest, ListsAndClearsOnlyThisApplicationsItems) {
  addForeignItem("vessora.password");
  addForeignItem("unrelated");
  KeychainStorage prefixed("pre.");
  ASSERT_TRUE(prefixed.set("v", "k"));
  ASSERT_TRUE(storage.set("secret", "vessora.password"));

  auto keys = storage.allKeys();
  std::sort(keys.begin(), keys.end());
  // The listing comes from the instance without a prefix and still holds "pre.k", so a prefix is
  // part of the account name and does not divide the items between instances.
  EXPECT_EQ(keys, (std::vector<std::string>{"pre.k", "vessora.password"}));
  ASSERT_TRUE(backend->lastLookUp);
  // A listing needs account names only, so it must not ask the store for secrets or references.
  EXPECT_FALSE(backend->lastLookUp->returnData);
  EXPECT_FALSE(backend->lastLookUp->returnPersistentRef);

  // Removes "pre.k" as well, though another instance stored it.
  EXPECT_TRUE(storage.clear());
  EXPECT_TRUE(storage.allKeys().empty());
  EXPECT_TRUE(foreignItemExists("vessora.password"));
  EXPECT_TRUE(foreignItemExists("unrelated"));
  // Nothing of ours is left to clear.
  EXPECT_FALSE(storage.clear());
  EXPECT_EQ(storage.lastResultCode(), keychain::itemNotFound);
}

}  // namespace
}  // namespace vessora
