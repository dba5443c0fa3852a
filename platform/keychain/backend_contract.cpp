/*
 * Holds every backend to the same visible behaviour: the statuses its calls return, the items a
 * query reaches and what is read back afterwards. Each case makes a store with the factory it gets
 * as its parameter and uses nothing but the Backend interface, so another backend is covered by
 * instantiating the suite with its own factory. Cases first add items under a freshly generated
 * service, then change or select them, and judge the outcome by a later query and not by looking
 * inside the store.
 */
#include "platform/keychain/backend_contract.h"

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/uuid.h"

namespace vessora::keychain {
namespace {

// Each case works under a service of its own, so cases never see each
// other's items even in a shared store.
Attributes itemOf(const std::string &service, const std::string &account) {
  // The other fields keep their defaults, so comparing found attributes with this also checks that
  // the store reports group, synchronizable and accessibility as they were given.
  Attributes attributes;
  attributes.service = service;
  attributes.account = account;
  return attributes;
}

// Asks for nothing back by itself; a case turns on the return flags it needs. Without an account
// the query selects by service alone.
Query queryOf(const std::string &service, std::optional<std::string> account = std::nullopt) {
  Query query;
  query.service = service;
  query.account = std::move(account);
  return query;
}

Data dataOf(std::string_view text) { return Data(text.begin(), text.end()); }

std::string freshService() { return "test.vessora." + UUID().string(); }

TEST_P(BackendContract, StoresReadsAndRefusesDuplicates) {
  auto store = GetParam().make();
  const auto service = freshService();
  // Binary values survive: a zero byte, bytes that are not UTF-8, nothing at
  // all.
  const Data binary{0x00, 0xff, 0xfe, 0x01};
  ASSERT_EQ(store->add(itemOf(service, "binary"), binary), success);
  ASSERT_EQ(store->add(itemOf(service, "empty"), Data{}), success);
  // The value differs from the first one, so it is the identity that makes the duplicate. The read
  // below also shows that the refused add did not overwrite the stored bytes.
  EXPECT_EQ(store->add(itemOf(service, "binary"), dataOf("other")), duplicateItem);

  auto query = queryOf(service, "binary");
  query.returnData = query.returnAttributes = query.returnPersistentRef = true;
  auto found = store->copyMatching(query);
  ASSERT_EQ(found.status, success);
  ASSERT_EQ(found.items.size(), 1u);
  EXPECT_EQ(found.items[0].data, binary);
  EXPECT_EQ(found.items[0].attributes, itemOf(service, "binary"));
  ASSERT_TRUE(found.items[0].persistentRef);
  EXPECT_NE(*found.items[0].persistentRef, binary);

  // No service or account is given: the reference must be enough to find the item.
  Query byReference;
  byReference.persistentRef = found.items[0].persistentRef;
  byReference.returnData = true;
  auto referenced = store->copyMatching(byReference);
  ASSERT_EQ(referenced.status, success);
  // at() throws when the list is empty, so a missing item fails the case instead of reading past
  // the end.
  EXPECT_EQ(referenced.items.at(0).data, binary);

  auto emptyQuery = queryOf(service, "empty");
  emptyQuery.returnData = true;
  // The data field is optional, so this holds only when an empty value comes back as present and
  // empty, not as absent.
  EXPECT_EQ(store->copyMatching(emptyQuery).items.at(0).data, Data{});
}

// The application opens the store on a worker while its first item calls may
// already run on others.
TEST_P(BackendContract, OpeningAheadOnAnotherThreadLeavesItemCallsWhole) {
  auto store = GetParam().make();
  const auto service = freshService();
  // The add below may run before, during or after this open, and has to succeed in each of those
  // orders.
  std::thread opener([&] { store->open(); });
  const auto added = store->add(itemOf(service, "first"), dataOf("one"));
  // Joined before the assertion, because a failed ASSERT returns from the function and destroying
  // a thread that is still joinable terminates the program.
  opener.join();
  ASSERT_EQ(added, success);
  // Opening a store that is already open must leave its items as they are.
  store->open();
  auto query = queryOf(service, "first");
  query.returnData = true;
  const auto found = store->copyMatching(query);
  ASSERT_EQ(found.status, success);
  ASSERT_EQ(found.items.size(), 1u);
  EXPECT_EQ(found.items[0].data, dataOf("one"));
}

TEST_P(BackendContract, AReferenceReachesOnlyItsOwnLiveItem) {
  auto store = GetParam().make();
  const auto service = freshService();
  ASSERT_EQ(store->add(itemOf(service, "k"), dataOf("v")), success);
  auto query = queryOf(service, "k");
  query.returnPersistentRef = true;
  const auto reference = store->copyMatching(query).items.at(0).persistentRef;
  ASSERT_TRUE(reference);

  // Looks up by reference, optionally narrowed to a service, and asks for both value and
  // attributes so that a hit can be checked in full.
  const auto byReference = [&](const Data &ref, std::optional<std::string> inService = std::nullopt) {
    Query lookUp;
    lookUp.persistentRef = ref;
    lookUp.service = std::move(inService);
    lookUp.returnData = lookUp.returnAttributes = true;
    return store->copyMatching(lookUp);
  };
  const auto found = byReference(*reference, service);
  ASSERT_EQ(found.status, success);
  EXPECT_EQ(found.items.at(0).data, dataOf("v"));
  EXPECT_EQ(found.items.at(0).attributes, itemOf(service, "k"));
  // The rest of the query still holds.
  EXPECT_EQ(byReference(*reference, freshService()).status, itemNotFound);
  // Anything that is not a reference of a live item finds nothing.
  for (const auto *bogus : {"", "not a path", "/org/freedesktop/secrets/collection/login/999999999", "/"}) {
    // The status must be itemNotFound and not some other error: a malformed reference is treated
    // just like one whose item is gone.
    EXPECT_EQ(byReference(dataOf(bogus)).status, itemNotFound) << bogus;
  }
  // The reference worked above, so only the removal can explain why it finds nothing afterwards.
  ASSERT_EQ(store->remove(queryOf(service, "k")), success);
  EXPECT_EQ(byReference(*reference).status, itemNotFound);
}

TEST_P(BackendContract, UpdatesInPlace) {
  auto store = GetParam().make();
  const auto service = freshService();
  ASSERT_EQ(store->add(itemOf(service, "k"), dataOf("old")), success);
  auto query = queryOf(service, "k");
  query.returnPersistentRef = true;
  // Kept to compare after the update. An equal reference is the sign that the item was changed in
  // place and that references held by callers stay good.
  const auto before = store->copyMatching(query).items.at(0).persistentRef;

  EXPECT_EQ(store->update(queryOf(service, "k"), dataOf("new"), Accessibility::afterFirstUnlock), success);
  query.returnData = query.returnAttributes = true;
  auto after = store->copyMatching(query);
  ASSERT_EQ(after.items.size(), 1u);
  EXPECT_EQ(after.items[0].data, dataOf("new"));
  EXPECT_EQ(after.items[0].persistentRef, before);
  EXPECT_EQ(after.items[0].attributes->accessible, Accessibility::afterFirstUnlock);

  EXPECT_EQ(store->update(queryOf(service, "missing"), dataOf("x"), std::nullopt), itemNotFound);
}

// An update may leave alone what already holds, never what it changes.
TEST_P(BackendContract, UpdatesWhateverDiffersOfValueAndAccessibility) {
  auto store = GetParam().make();
  const auto service = freshService();
  ASSERT_EQ(store->add(itemOf(service, "k"), dataOf("same")), success);
  // One step of a sequence on a single item, so `expected` depends on the steps before it. An
  // `accessible` of nullopt means leave it alone: the third step passes none and still expects the
  // afterFirstUnlock set earlier.
  struct Case {
    std::string value;
    std::optional<Accessibility> accessible;
    Accessibility expected;
  };
  // From the stored "same", the steps change only the accessibility, only the value, nothing, only
  // the accessibility, and only the value again. A store that skips an update because one of the
  // two already matches fails here.
  for (const auto &step : std::vector<Case>{
           {"same", Accessibility::afterFirstUnlock, Accessibility::afterFirstUnlock},
           {"other", Accessibility::afterFirstUnlock, Accessibility::afterFirstUnlock},
           {"other", std::nullopt, Accessibility::afterFirstUnlock},
           {"other", Accessibility::whenUnlocked, Accessibility::whenUnlocked},
           {"same", Accessibility::whenUnlocked, Accessibility::whenUnlocked},
       }) {
    EXPECT_EQ(store->update(queryOf(service, "k"), dataOf(step.value), step.accessible), success) << step.value;
    auto query = queryOf(service, "k");
    query.returnData = query.returnAttributes = true;
    const auto found = store->copyMatching(query);
    ASSERT_EQ(found.items.size(), 1u);
    EXPECT_EQ(found.items[0].data, dataOf(step.value));
    EXPECT_EQ(found.items[0].attributes->accessible, step.expected) << step.value;
  }
}

// A query without a group selects the item of every group: an update
// brings each one to the value and accessibility asked for, whatever of
// the two it held already; a read of the value alone finds nothing once
// none is left.
TEST_P(BackendContract, AnUpdateReachesEveryItemItSelects) {
  auto store = GetParam().make();
  const auto service = freshService();
  auto grouped = itemOf(service, "k");
  grouped.accessGroup = "team.group";
  ASSERT_EQ(store->add(itemOf(service, "k"), dataOf("new")), success);
  // Same service and account as the item above, yet no duplicate: the access group is part of an
  // item's identity.
  ASSERT_EQ(store->add(grouped, dataOf("old")), success);
  auto inGroup = queryOf(service, "k");
  inGroup.accessGroup = "team.group";
  // Now the ungrouped item already holds the value that the next update asks for, while the
  // grouped one holds neither that value nor that accessibility. Finding the first one up to date
  // must not end the update early.
  ASSERT_EQ(store->update(inGroup, dataOf("old"), Accessibility::afterFirstUnlock), success);

  ASSERT_EQ(store->update(queryOf(service, "k"), dataOf("new"), Accessibility::whenUnlocked), success);
  auto query = queryOf(service, "k");
  query.matchAll = query.returnData = query.returnAttributes = true;
  const auto found = store->copyMatching(query);
  // Still two items: the update neither merges them nor adds another.
  ASSERT_EQ(found.items.size(), 2u);
  for (const auto &item : found.items) {
    EXPECT_EQ(item.data, dataOf("new")) << item.attributes->accessGroup.value_or("no group");
    EXPECT_EQ(item.attributes->accessible, Accessibility::whenUnlocked)
        << item.attributes->accessGroup.value_or("no group");
  }

  // Without a group this has to take both items; if one stayed behind, the value-only read below
  // would find it.
  ASSERT_EQ(store->remove(queryOf(service, "k")), success);
  auto valueOnly = queryOf(service, "k");
  valueOnly.returnData = true;
  EXPECT_EQ(store->copyMatching(valueOnly).status, itemNotFound);
}

TEST_P(BackendContract, QueriesReachOnlyWhatTheyName) {
  auto store = GetParam().make();
  const auto mine = freshService();
  const auto theirs = freshService();
  ASSERT_EQ(store->add(itemOf(mine, "a"), dataOf("1")), success);
  ASSERT_EQ(store->add(itemOf(mine, "b"), dataOf("2")), success);
  // Reuses the account "a", so only the service tells this item from the first.
  ASSERT_EQ(store->add(itemOf(theirs, "a"), dataOf("3")), success);
  auto grouped = itemOf(mine, "grouped");
  grouped.accessGroup = "team.group";
  ASSERT_EQ(store->add(grouped, dataOf("4")), success);
  auto synced = itemOf(mine, "synced");
  synced.synchronizable = true;
  ASSERT_EQ(store->add(synced, dataOf("5")), success);

  // Takes the query by value, so the flags set here do not reach the caller's copy, which is used
  // again for the removal below. A multiset ignores the order of the results but still shows an
  // item returned twice.
  auto accounts = [&](Query query) {
    query.matchAll = true;
    query.returnAttributes = true;
    std::multiset<std::string> names;
    for (const auto &match : store->copyMatching(query).items) names.insert(match.attributes->account);
    return names;
  };
  // Synchronizable items take part only when asked for; an absent group matches
  // any.
  EXPECT_EQ(accounts(queryOf(mine)), (std::multiset<std::string>{"a", "b", "grouped"}));
  auto anySync = queryOf(mine);
  anySync.synchronizable = SynchronizableMatch::any;
  EXPECT_EQ(accounts(anySync), (std::multiset<std::string>{"a", "b", "grouped", "synced"}));
  auto inGroup = queryOf(mine);
  inGroup.accessGroup = "team.group";
  EXPECT_EQ(accounts(inGroup), (std::multiset<std::string>{"grouped"}));

  // Selects all four items of this service, the grouped and the synchronizable one included. The
  // same account "a" under the other service must outlive it.
  EXPECT_EQ(store->remove(anySync), success);
  EXPECT_EQ(store->remove(queryOf(mine)), itemNotFound);
  EXPECT_EQ(accounts(queryOf(theirs)), (std::multiset<std::string>{"a"}));
  // Clears the other service too, so this case leaves nothing behind in a shared store.
  EXPECT_EQ(store->remove(queryOf(theirs)), success);
}

}  // namespace
}  // namespace vessora::keychain
