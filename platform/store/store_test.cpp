#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "platform/dispatch/main_run_loop.h"
#include "platform/dispatch/notification_center.h"
#include "platform/store/context.h"
#include "platform/store/coordinator.h"
#include "platform/store/error.h"
#include "platform/store/object_pool.h"

namespace vessora::store {
namespace {

namespace fs = std::filesystem;
using Op = Predicate::Op;

Model noteModel() {
  return Model{"Notes",
               {Entity{"Note",
                       {Attribute{"text", AttributeType::string, false},
                        Attribute{"rank", AttributeType::integer16},
                        Attribute{"flag", AttributeType::boolean, false, false},
                        Attribute{"when", AttributeType::date}}}}};
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/store_test_XXXXXX";
    folder_ = ::mkdtemp(pattern);
    file_ = folder_ / "notes.sql";
  }
  void TearDown() override { fs::remove_all(folder_); }

  struct Stack {
    std::shared_ptr<Coordinator> coordinator;
    std::shared_ptr<Context> root, main;

    std::shared_ptr<Context> child() const {
      auto context = Context::make(ConcurrencyType::privateQueue);
      context->setParent(main);
      return context;
    }
    // Child, then main, then root into the file, the way every writer saves.
    void saveChain(const std::shared_ptr<Context>& child) const {
      child->performAndWait([&] { ASSERT_TRUE(child->save()); });
      main->performAndWait([&] { ASSERT_TRUE(main->save()); });
      root->performAndWait([&] { ASSERT_TRUE(root->save()); });
    }
  };

  Result<Stack> open(Model model = noteModel()) {
    auto coordinator = Coordinator::make(std::move(model));
    if (!coordinator) return coordinator.error();
    if (auto added = coordinator.value()->addStore(file_); !added) return added.error();
    Stack stack{coordinator.value(), Context::make(ConcurrencyType::privateQueue),
                Context::make(ConcurrencyType::mainQueue)};
    stack.root->setPersistentStoreCoordinator(stack.coordinator);
    stack.main->setParent(stack.root);
    return stack;
  }

  static std::shared_ptr<Object> addNote(Context& context, const std::string& text, std::optional<std::int64_t> rank) {
    auto note = context.insert("Note");
    EXPECT_TRUE(note->setValue("text", text));
    if (rank) {
      EXPECT_TRUE(note->setValue("rank", *rank));
    }
    return note;
  }

  static std::vector<std::string> texts(const ObjectSet& notes) {
    std::vector<std::string> result;
    for (const auto& note : notes) result.push_back(std::get<std::string>(note->value("text").value()));
    return result;
  }

  fs::path folder_;
  fs::path file_;
};

TEST_F(StoreTest, ChildChangesReachTheFileThroughMainAndRoot) {
  const Date when{std::chrono::nanoseconds(1'700'000'000'123'456'789)};
  {
    auto stack = open().value();
    auto child = stack.child();
    auto note = addNote(*child, "first", 7);
    EXPECT_TRUE(note->setValue("when", when));
    addNote(*child, "second", std::nullopt);
    child->performAndWait([&] { ASSERT_TRUE(child->save()); });
    EXPECT_FALSE(child->hasChanges());
    EXPECT_TRUE(stack.main->hasChanges());
    stack.saveChain(stack.child());
    EXPECT_FALSE(stack.main->hasChanges());
    EXPECT_FALSE(stack.root->hasChanges());
  }
  auto reopened = open().value();
  auto notes = reopened.main->fetch({"Note"}).value();
  ASSERT_EQ(texts(notes), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(notes[0]->value("rank").value(), Value(std::int64_t{7}));
  EXPECT_EQ(notes[0]->value("when").value(), Value(when));
  EXPECT_EQ(notes[0]->value("flag").value(), Value(false));
  EXPECT_EQ(notes[1]->value("rank").value(), Value());

  // Updates and deletes travel the same chain.
  auto child = reopened.child();
  auto mine = child->fetch({"Note"}).value();
  EXPECT_TRUE(mine[0]->setValue("rank", std::int64_t{8}));
  child->deleteObject(mine[1]);
  reopened.saveChain(child);
  auto again = open();  // a second connection sees what the first wrote
  ASSERT_TRUE(again);
  auto stored = again->main->fetch({"Note"}).value();
  ASSERT_EQ(texts(stored), std::vector<std::string>{"first"});
  EXPECT_EQ(stored[0]->value("rank").value(), Value(std::int64_t{8}));
  EXPECT_EQ(stored[0]->objectID(), notes[0]->objectID());
}

TEST_F(StoreTest, StoreFileAndItsLogAreOwnerOnly) {
  // The mask most sessions have: files made by the mask alone would be readable by all.
  const mode_t mask = ::umask(022);
  auto stack = open().value();
  addNote(*stack.root, "first", 1);
  ASSERT_TRUE(stack.root->save());
  for (const auto& file : {file_, fs::path(file_.string() + "-wal"), fs::path(file_.string() + "-shm")}) {
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
  }
  ::umask(mask);
}

// A save is not flushed to the disk, but it is the file system's once it
// returns: a process killed right after keeps it.
TEST_F(StoreTest, ASaveOutlivesItsProcessKilledRightAfter) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto stack = open();
    if (stack) {
      addNote(*stack->root, "kept", 1);
      if (stack->root->save()) ::kill(::getpid(), SIGKILL);
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the save failed";
  auto reopened = open().value();
  EXPECT_EQ(texts(reopened.main->fetch({"Note"}).value()), std::vector<std::string>{"kept"});
}

// Many saves while the store stays open: their pages are folded back into
// the file as it goes, so the log beside it stays near its 1 MB cut rather
// than holding everything saved since the start.
TEST_F(StoreTest, TheLogIsFoldedBackIntoTheFileWhileTheStoreIsOpen) {
  auto stack = open().value();
  const std::string text(1000, 'x');
  constexpr int kSaves = 60, kNotesPerSave = 100;
  for (int save = 0; save < kSaves; ++save) {
    auto child = stack.child();
    for (int i = 0; i < kNotesPerSave; ++i) addNote(*child, text, save * kNotesPerSave + i);
    stack.saveChain(child);
  }
  const auto saved = std::uintmax_t{kSaves} * kNotesPerSave * text.size();
  EXPECT_LT(fs::file_size(fs::path(file_.string() + "-wal")), 1'600'000u);
  EXPECT_GT(fs::file_size(file_), saved - 1'600'000);
  EXPECT_EQ(stack.main->fetch({"Note"}).value().size(), std::size_t{kSaves} * kNotesPerSave);
}

// Pages larger than SQLite's own are for files the store lays out: a file
// an earlier store laid out in 4 KB pages keeps them, with its records, and
// takes new records in them.
TEST_F(StoreTest, AFileKeepsThePageSizeItWasLaidOutWith) {
  const auto pageSize = [](const fs::path& file) {
    sqlite3* db = nullptr;
    sqlite3_stmt* pragma = nullptr;
    int bytes = 0;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &pragma, nullptr) == SQLITE_OK &&
        sqlite3_step(pragma) == SQLITE_ROW) {
      bytes = sqlite3_column_int(pragma, 0);
    }
    sqlite3_finalize(pragma);
    sqlite3_close(db);
    return bytes;
  };
  {
    auto stack = open().value();
    addNote(*stack.root, "new", 1);
    ASSERT_TRUE(stack.root->save());
  }
  EXPECT_GT(pageSize(file_), 4096);

  file_ = folder_ / "earlier.sql";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=WAL; CREATE TABLE \"Note\" (\"Z_PK\" INTEGER PRIMARY KEY)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  {
    auto stack = open().value();
    addNote(*stack.root, "earlier", 1);
    ASSERT_TRUE(stack.root->save());
  }
  auto stack = open().value();
  addNote(*stack.root, "later", 2);
  ASSERT_TRUE(stack.root->save());
  EXPECT_EQ(texts(stack.main->fetch({"Note"}).value()), (std::vector<std::string>{"earlier", "later"}));
  EXPECT_EQ(pageSize(file_), 4096);
}

// A store closed cleanly in the write-ahead log's mode, then opened on a
// disk that has filled up meanwhile: it is read, what it cannot save is held
// back, and saved once there is room. Run in a process of its own that
// mounts a small disk under the store in a mount namespace of its own.
TEST_F(StoreTest, AStoreOpenedOnAFullDiskIsReadAndSavesWhatWasHeldBackOnceThereIsRoom) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small disk in a namespace of its own";
  enum Step { passed = 0, laidOut = 20, notInLogMode, notFull, notOpened, notRead, savedWhileFull, notSavedWithRoom,
              notKept };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(30);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=1m,mode=0700") != 0) {
      ::_exit(10);
    }
    {
      auto stack = open();
      if (!stack) ::_exit(laidOut);
      addNote(*stack->root, "first", 1);
      if (!stack->root->save()) ::_exit(laidOut);
    }
    // The file says it writes through the log, and the log's index went
    // with the last connection.
    char header[20] = {};
    std::ifstream(file_, std::ios::binary).read(header, sizeof header);
    if (header[18] != 2 || fs::exists(file_.string() + "-shm")) ::_exit(notInLogMode);

    const int filler = ::open((folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'x');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    if (errno != ENOSPC) ::_exit(notFull);
    ::close(filler);

    auto stack = open();
    if (!stack) ::_exit(notOpened);
    auto read = stack->main->fetch({"Note"});
    if (!read || texts(*read) != std::vector<std::string>{"first"}) ::_exit(notRead);
    addNote(*stack->root, "held", 2);
    if (stack->root->save()) ::_exit(savedWhileFull);
    fs::remove(folder_ / "filler");
    if (!stack->root->save()) ::_exit(notSavedWithRoom);
    stack = open();
    read = stack ? stack->main->fetch({"Note"}) : Result<ObjectSet>(StoreError{StoreError::Kind::io, "reopen"});
    if (!read || texts(*read) != std::vector<std::string>{"first", "held"}) ::_exit(notKept);
    ::_exit(passed);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " (the alarm: a step hung)";
  EXPECT_EQ(WEXITSTATUS(status), passed) << "the step that failed (10: the disk was not mounted)";
}

// The oldest unsaved inserts of one entity go, those made in the context as
// well as those a child's save brought; the newest and every other change
// stay for the save.
TEST_F(StoreTest, DiscardingTheOldestUnsavedInsertsKeepsTheNewestAndEveryOtherChange) {
  Model model = noteModel();
  model.entities.push_back(Entity{"Tag", {Attribute{"name", AttributeType::string, false}}});
  {
    auto stack = open(model).value();
    addNote(*stack.root, "a", std::nullopt);
    auto child = stack.child();
    for (const char* text : {"b", "c", "d"}) addNote(*child, text, std::nullopt);
    EXPECT_TRUE(child->insert("Tag")->setValue("name", std::string("kept")));
    child->performAndWait([&] { ASSERT_TRUE(child->save()); });
    stack.main->performAndWait([&] { ASSERT_TRUE(stack.main->save()); });
    addNote(*stack.root, "e", std::nullopt);

    EXPECT_EQ(stack.root->unsavedInsertCount("Note"), 5u);
    EXPECT_EQ(stack.root->discardOldestUnsavedInserts("Note", 2), 3u);
    EXPECT_EQ(stack.root->discardOldestUnsavedInserts("Note", 2), 0u);
    EXPECT_EQ(stack.root->unsavedInsertCount("Note"), 2u);
    EXPECT_EQ(texts(stack.main->fetch({"Note"}).value()), (std::vector<std::string>{"d", "e"}));
    stack.root->performAndWait([&] { ASSERT_TRUE(stack.root->save()); });
  }
  auto reopened = open(model).value();
  EXPECT_EQ(texts(reopened.main->fetch({"Note"}).value()), (std::vector<std::string>{"d", "e"}));
  EXPECT_EQ(reopened.main->fetch({"Tag"}).value().size(), 1u);
}

// A new object is known only from the change list until its save; once its
// insert has been told, a write to it is an update like any other.
TEST_F(StoreTest, AWriteToANewObjectAfterItsInsertWasToldIsToldAsAnUpdate) {
  auto stack = open().value();
  auto child = stack.child();
  auto note = addNote(*child, "new", 1);
  child->processPendingChanges();  // told to nobody
  std::vector<dispatch::Notification> notices;
  auto token = dispatch::NotificationCenter::defaultCenter().addObserver(
      kObjectsDidChangeNotification, child.get(), nullptr,
      [&](const dispatch::Notification& n) { notices.push_back(n); });
  EXPECT_TRUE(note->setValue("rank", std::int64_t{2}));
  child->processPendingChanges();
  dispatch::NotificationCenter::defaultCenter().removeObserver(token);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_FALSE(notices[0].userInfo.contains(kInsertedObjectsKey));
  const auto& updated = std::any_cast<const ObjectSet&>(notices[0].userInfo.at(kUpdatedObjectsKey));
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0], note);
  stack.saveChain(child);
  EXPECT_EQ(stack.main->fetch({"Note"}).value().at(0)->value("rank").value(), Value(std::int64_t{2}));
}

TEST_F(StoreTest, MergeIntoParentPostsOneNoticeWithExactlyTheChanges) {
  auto stack = open().value();
  std::vector<dispatch::Notification> notices;
  auto token = dispatch::NotificationCenter::defaultCenter().addObserver(
      kObjectsDidChangeNotification, stack.main.get(), nullptr,
      [&](const dispatch::Notification& n) { notices.push_back(n); });

  auto child = stack.child();
  auto a = addNote(*child, "a", 1);
  auto b = addNote(*child, "b", 2);
  child->performAndWait([&] { ASSERT_TRUE(child->save()); });
  dispatch::MainRunLoop::runUntilIdle();

  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].object.get(), stack.main.get());
  const auto& inserted = std::any_cast<const ObjectSet&>(notices[0].userInfo.at(kInsertedObjectsKey));
  ASSERT_EQ(inserted.size(), 2u);
  EXPECT_EQ(inserted[0]->objectID(), a->objectID());
  EXPECT_EQ(inserted[1]->objectID(), b->objectID());
  EXPECT_EQ(inserted[0]->managedObjectContext(), stack.main);  // the parent's own copies
  EXPECT_FALSE(notices[0].userInfo.contains(kUpdatedObjectsKey));
  EXPECT_FALSE(notices[0].userInfo.contains(kDeletedObjectsKey));

  // An update and a delete come together in the next notice.
  EXPECT_TRUE(a->setValue("rank", std::int64_t{5}));
  child->deleteObject(b);
  child->performAndWait([&] { ASSERT_TRUE(child->save()); });
  dispatch::MainRunLoop::runUntilIdle();
  ASSERT_EQ(notices.size(), 2u);
  const auto& updated = std::any_cast<const ObjectSet&>(notices[1].userInfo.at(kUpdatedObjectsKey));
  const auto& deleted = std::any_cast<const ObjectSet&>(notices[1].userInfo.at(kDeletedObjectsKey));
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_EQ(updated[0]->value("rank").value(), Value(std::int64_t{5}));
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0]->objectID(), b->objectID());
  // b never reached the store, so the main context forgets it entirely.
  EXPECT_THAT(texts(stack.main->fetch({"Note"}).value()), ::testing::ElementsAre("a"));
  dispatch::NotificationCenter::defaultCenter().removeObserver(token);
}

// Changes made while nobody listens were told to nobody: a listener that
// comes later hears only what changes after it came.
TEST_F(StoreTest, AListenerHearsOnlyChangesMadeAfterItCame) {
  auto stack = open().value();
  auto child = stack.child();
  addNote(*child, "unheard", 1);
  child->performAndWait([&] { ASSERT_TRUE(child->save()); });
  dispatch::MainRunLoop::runUntilIdle();

  std::vector<dispatch::Notification> notices;
  auto token = dispatch::NotificationCenter::defaultCenter().addObserver(
      kObjectsDidChangeNotification, stack.main.get(), nullptr,
      [&](const dispatch::Notification& n) { notices.push_back(n); });
  auto heard = addNote(*child, "heard", 2);
  child->performAndWait([&] { ASSERT_TRUE(child->save()); });
  dispatch::MainRunLoop::runUntilIdle();

  ASSERT_EQ(notices.size(), 1u);
  const auto& inserted = std::any_cast<const ObjectSet&>(notices[0].userInfo.at(kInsertedObjectsKey));
  ASSERT_EQ(inserted.size(), 1u);
  EXPECT_EQ(inserted[0]->objectID(), heard->objectID());
  EXPECT_THAT(texts(stack.main->fetch({"Note"}).value()), ::testing::ElementsAre("unheard", "heard"));
  dispatch::NotificationCenter::defaultCenter().removeObserver(token);
}

// A save hands the child's values to the parent without copying them, so a
// later write on either side must leave the other side's values alone.
TEST_F(StoreTest, WritesAfterSaveStayInTheirOwnContext) {
  auto stack = open().value();
  auto child = stack.child();
  auto note = addNote(*child, "a", 1);
  child->performAndWait([&] { ASSERT_TRUE(child->save()); });
  auto parents = stack.main->fetch({"Note"}).value();
  ASSERT_EQ(parents.size(), 1u);
  auto parent = parents[0];

  EXPECT_TRUE(note->setValue("rank", std::int64_t{2}));
  EXPECT_TRUE(parent->setValue("text", std::string("b")));
  EXPECT_EQ(note->value("text").value(), Value(std::string("a")));
  EXPECT_EQ(parent->value("rank").value(), Value(std::int64_t{1}));

  child->performAndWait([&] { ASSERT_TRUE(child->save()); });
  EXPECT_EQ(parent->value("rank").value(), Value(std::int64_t{2}));
  EXPECT_EQ(note->value("text").value(), Value(std::string("a")));
}

// A child's save leaves its inserts in the parent without an object each
// until one is asked for. The object that then stands for such a record must
// still be an insert there, whatever comes next, so the record reaches the
// file once, with its latest values, or not at all.
TEST_F(StoreTest, AnObjectTakingOverAMergedInsertKeepsItAnInsert) {
  auto stack = open().value();
  auto child = stack.child();
  addNote(*child, "written in main", 1);
  auto updated = addNote(*child, "updated by the child", 2);
  auto deleted = addNote(*child, "deleted by the child", 3);
  addNote(*child, "kept", 4);
  child->performAndWait([&] { ASSERT_TRUE(child->save()); });

  const FetchRequest writtenInMain{"Note", Predicate::where("text", Op::equal, std::string("written in main"))};
  auto mine = stack.main->fetch(writtenInMain).value();
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_TRUE(mine[0]->setValue("rank", std::int64_t{10}));
  EXPECT_EQ(stack.main->fetch(writtenInMain).value(), mine);
  EXPECT_TRUE(updated->setValue("rank", std::int64_t{20}));
  child->deleteObject(deleted);
  child->performAndWait([&] { ASSERT_TRUE(child->save()); });
  stack.main->performAndWait([&] { ASSERT_TRUE(stack.main->save()); });
  stack.root->performAndWait([&] { ASSERT_TRUE(stack.root->save()); });

  auto reader = open().value();
  auto stored = reader.main->fetch({"Note", {}, {{"rank"}}}).value();
  EXPECT_THAT(texts(stored), ::testing::ElementsAre("kept", "written in main", "updated by the child"));
}

// A new object is known to its context only from its changes until it is
// saved; meanwhile it still stands for its record wherever the record is
// looked up by ID, as a child's save of a change to it does, and once it is
// deleted it stands for nothing, whatever is written to it.
TEST_F(StoreTest, ANewObjectStandsForItsRecordUntilItIsDeleted) {
  auto stack = open().value();
  auto direct = addNote(*stack.main, "direct", 1);
  auto gone = addNote(*stack.main, "gone", 2);
  stack.main->deleteObject(gone);
  stack.main->deleteObject(gone);
  EXPECT_TRUE(gone->setValue("rank", std::int64_t{3}));

  auto child = stack.child();
  auto mine = child->fetch({"Note"}).value();
  ASSERT_EQ(texts(mine), std::vector<std::string>{"direct"});
  EXPECT_TRUE(mine[0]->setValue("rank", std::int64_t{7}));
  child->performAndWait([&] { ASSERT_TRUE(child->save()); });
  EXPECT_EQ(direct->value("rank").value(), Value(std::int64_t{7}));
  EXPECT_EQ(stack.main->fetch({"Note"}).value(), ObjectSet{direct});

  stack.main->performAndWait([&] { ASSERT_TRUE(stack.main->save()); });
  stack.root->performAndWait([&] { ASSERT_TRUE(stack.root->save()); });
  auto stored = open().value().main->fetch({"Note"}).value();
  ASSERT_EQ(texts(stored), std::vector<std::string>{"direct"});
  EXPECT_EQ(stored[0]->value("rank").value(), Value(std::int64_t{7}));
}

// Records with scattered keys, as a store holds after years of deletes, then
// many of their objects deleted or let go: every fetch still returns the one
// object that stands for each record in the context.
TEST_F(StoreTest, FetchReturnsTheRegisteredObjectOfEachRecord) {
  constexpr int kStored = 2000;
  ASSERT_TRUE(open());  // lays out the file
  {
    std::mt19937_64 random(7);
    std::set<std::int64_t> keys;
    while (keys.size() < kStored) keys.insert(static_cast<std::int64_t>(random() >> 24) + 1);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Note (Z_PK, text, rank, flag) VALUES (?1, ?2, ?3, 0)", -1, &insert, nullptr);
    int rank = 0;
    for (std::int64_t key : keys) {
      const std::string text = "n" + std::to_string(rank);
      sqlite3_bind_int64(insert, 1, key);
      sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 3, rank++);
      ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    ASSERT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  auto stack = open().value();
  const FetchRequest byRank{"Note", {}, {{"rank"}}};
  auto stored = stack.main->fetch(byRank).value();
  ASSERT_EQ(stored.size(), std::size_t{kStored});

  // Kept, let go, deleted in turn.
  std::vector<std::shared_ptr<Object>> expected;
  std::vector<std::string> expectedTexts;
  for (int i = 0; i < kStored; ++i) {
    if (i % 3 == 2) {
      stack.main->deleteObject(stored[i]);
      continue;
    }
    expected.push_back(i % 3 == 0 ? stored[i] : nullptr);
    expectedTexts.push_back("n" + std::to_string(i));
  }
  stored.clear();
  auto checkAgainst = [&](const ObjectSet& found) {
    ASSERT_EQ(texts(found), expectedTexts);
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (expected[i]) {
        EXPECT_EQ(found[i], expected[i]) << expectedTexts[i];
      }
    }
  };
  auto found = stack.main->fetch(byRank).value();
  checkAgainst(found);
  expected = found;  // the let-go records now have objects of their own

  for (int i = 0; i < kStored; ++i) {
    expected.push_back(addNote(*stack.main, "m" + std::to_string(i), kStored + i));
    expectedTexts.push_back("m" + std::to_string(i));
  }
  checkAgainst(stack.main->fetch(byRank).value());
}

// A large save whose objects are nearly all let go leaves the registry almost
// empty, and it gives back its room: the few objects still held stay the ones
// that stand for their records, and writing them is still a change.
TEST_F(StoreTest, ObjectsKeptThroughALargeSaveStayRegistered) {
  constexpr int kInserted = 1000;
  auto stack = open().value();
  ObjectSet kept;
  for (int i = 0; i < kInserted; ++i) {
    auto note = addNote(*stack.root, "n" + std::to_string(i), i);
    if (i % 100 == 0) kept.push_back(note);
  }
  ASSERT_TRUE(stack.root->save());
  for (const auto& note : kept) EXPECT_TRUE(note->setValue("flag", true));
  EXPECT_TRUE(stack.root->hasChanges());
  const FetchRequest flagged{"Note", Predicate::where("flag", Op::equal, true), {{"rank"}}};
  EXPECT_EQ(stack.root->fetch(flagged).value(), kept);
  ASSERT_TRUE(stack.root->save());
  auto reader = open();
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->main->fetch(flagged).value().size(), kept.size());
}

TEST_F(StoreTest, FetchSortsFiltersAndLimitsOverSavedAndUnsavedRecords) {
  auto stack = open().value();
  auto child = stack.child();
  addNote(*child, "c", 3);
  addNote(*child, "a", 1);
  addNote(*child, "none", std::nullopt);
  addNote(*child, "b", 2);
  stack.saveChain(child);
  // Unsaved changes in the main context count for fetches made below it.
  addNote(*stack.main, "d", 4);
  auto c = stack.main->fetch({"Note", Predicate::where("text", Op::equal, std::string("c"))}).value();
  EXPECT_TRUE(c[0]->setValue("rank", std::int64_t{0}));

  struct Case {
    const char* name;
    FetchRequest request;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"unsorted is insertion order", {"Note"}, {"c", "a", "none", "b", "d"}},
      {"ascending, absent first", {"Note", {}, {{"rank", true}}}, {"none", "c", "a", "b", "d"}},
      {"descending with limit", {"Note", {}, {{"rank", false}}, 2}, {"d", "b"}},
      {"predicate", {"Note", Predicate::where("rank", Op::greaterOrEqual, std::int64_t{2})}, {"b", "d"}},
      {"two comparisons",
       {"Note", Predicate{{{"rank", Op::greater, std::int64_t{0}}, {"rank", Op::less, std::int64_t{4}}}}},
       {"a", "b"}},
      {"is absent", {"Note", Predicate::where("rank", Op::equal, Value())}, {"none"}},
      {"not equal skips absent", {"Note", Predicate::where("rank", Op::notEqual, std::int64_t{1})}, {"c", "b", "d"}},
      {"text sort", {"Note", {}, {{"text", true}}, 3}, {"a", "b", "c"}},
  };
  auto reader = stack.child();
  for (const Case& test : cases) {
    auto found = reader->fetch(test.request);
    ASSERT_TRUE(found) << test.name << ": " << found.error().description();
    EXPECT_EQ(texts(found.value()), test.expected) << test.name;
  }
  // The same request straight from the file, with no unsaved changes around.
  stack.main->performAndWait([&] { ASSERT_TRUE(stack.main->save()); });
  stack.root->performAndWait([&] { ASSERT_TRUE(stack.root->save()); });
  for (const Case& test : cases) {
    EXPECT_EQ(texts(stack.child()->fetch(test.request).value()), test.expected) << test.name << " (stored)";
  }
}

TEST_F(StoreTest, FetchRejectsUnknownNamesAndWrongValueTypes) {
  auto stack = open().value();
  for (const FetchRequest& request : {FetchRequest{"Nope"}, FetchRequest{"Note", {}, {{"nope", true}}},
                                      FetchRequest{"Note", Predicate::where("rank", Op::equal, std::string("1"))}}) {
    auto found = stack.main->fetch(request);
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().is(StoreError{StoreError::Kind::badRequest, ""}));
  }
}

TEST_F(StoreTest, SaveWithMissingRequiredValueFailsAndKeepsChanges) {
  auto stack = open().value();
  auto child = stack.child();
  auto note = child->insert("Note");  // "text" is required and has no default
  auto saved = child->save();
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().is(StoreError{StoreError::Kind::validation, ""}));
  EXPECT_TRUE(child->hasChanges());
  EXPECT_FALSE(stack.main->hasChanges());
  EXPECT_TRUE(note->setValue("text", std::string("now complete")));
  EXPECT_TRUE(child->save());
}

// The check reads which values are there from a record's list, kept up at
// every write: a value taken away again, a value of a record read from the
// file and written once it is shared with its parent, and an entity wider
// than the list's own record of it.
// A large save writes many rows a statement, and leaves a text the
// statement holds from its run before where the next row repeats it: every
// row must still read back with its own texts, including those of a later
// save whose texts repeat the earlier one's after its values are gone.
TEST_F(StoreTest, LargeSavesKeepEveryRowsTextWhereRowsRepeatOneAnother) {
  auto stack = open().value();
  std::vector<std::string> expected;
  for (int save = 0; save < 2; ++save) {
    auto child = stack.child();
    for (int i = 0; i < 75; ++i) {
      // Runs of repeats, of a text of the heap and one kept in place, broken
      // by a text of its own now and then.
      const std::string text = i % 7 == 3 ? "row " + std::to_string(save) + "." + std::to_string(i)
                               : i % 2 == 0 ? std::string(40, static_cast<char>('a' + i / 10))
                                            : "short";
      addNote(*child, text, i + 100 * save);
      expected.push_back(text);
    }
    stack.saveChain(child);
  }
  stack = {};
  auto reopened = open().value();
  EXPECT_EQ(texts(reopened.main->fetch({"Note"}).value()), expected);
}

TEST_F(StoreTest, SaveChecksRequiredValuesAsTheyStandAfterEveryWrite) {
  auto stack = open().value();
  {
    auto child = stack.child();
    auto note = child->insert("Note");
    ASSERT_TRUE(note->setValue("text", std::string("soon gone")));
    ASSERT_TRUE(note->setValue("text", Value{}));
    auto saved = child->save();
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().is(StoreError{StoreError::Kind::validation, ""}));
  }
  {
    auto child = stack.child();
    addNote(*child, "stored", 1);
    stack.saveChain(child);
  }
  auto reader = stack.child();
  auto found = reader->fetch(FetchRequest{"Note"}).value();
  ASSERT_EQ(found.size(), 1u);
  ASSERT_TRUE(found[0]->setValue("text", Value{}));
  auto saved = reader->save();
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().is(StoreError{StoreError::Kind::validation, ""}));
  ASSERT_TRUE(found[0]->setValue("text", std::string("back")));
  EXPECT_TRUE(reader->save());

  Entity wide{"Wide", {}};
  for (int i = 0; i < 70; ++i) wide.attributes.push_back(Attribute{"a" + std::to_string(i), AttributeType::integer16});
  wide.attributes[66].optional = false;
  auto coordinator = Coordinator::make(Model{"Wide", {wide}}).value();
  auto context = Context::make(ConcurrencyType::privateQueue);
  context->setPersistentStoreCoordinator(coordinator);
  auto record = context->insert("Wide");
  ASSERT_TRUE(record->setValue("a65", std::int64_t{1}));
  auto unsaved = context->save();
  ASSERT_FALSE(unsaved);
  EXPECT_TRUE(unsaved.error().is(StoreError{StoreError::Kind::validation, ""}));
}

TEST_F(StoreTest, AddedOptionalAttributeAndEntityMigrateAndKeepData) {
  {
    auto stack = open().value();
    auto child = stack.child();
    addNote(*child, "kept", 3);
    stack.saveChain(child);
  }
  Model grown = noteModel();
  grown.entities[0].attributes.push_back(Attribute{"extra", AttributeType::string});
  grown.entities[0].attributes.push_back(Attribute{"level", AttributeType::integer16, false, std::int64_t{9}});
  grown.entities.push_back(Entity{"Tag", {Attribute{"name", AttributeType::string}}});
  auto stack = open(grown);
  ASSERT_TRUE(stack) << stack.error().description();
  auto notes = stack->main->fetch({"Note"}).value();
  ASSERT_EQ(texts(notes), std::vector<std::string>{"kept"});
  EXPECT_EQ(notes[0]->value("rank").value(), Value(std::int64_t{3}));
  EXPECT_EQ(notes[0]->value("extra").value(), Value());
  EXPECT_EQ(notes[0]->value("level").value(), Value(std::int64_t{9}));
  auto child = stack->child();
  EXPECT_TRUE(child->insert("Tag")->setValue("name", std::string("work")));
  stack->saveChain(child);
  EXPECT_EQ(stack->main->fetch({"Tag"}).value().size(), 1u);
}

TEST_F(StoreTest, IncompatibleModelFailsAndLeavesTheFileUsable) {
  {
    auto stack = open().value();
    auto child = stack.child();
    addNote(*child, "kept", 3);
    stack.saveChain(child);
  }
  Model retyped = noteModel();
  retyped.entities[0].attributes[1].type = AttributeType::string;
  Model required = noteModel();
  required.entities[0].attributes.push_back(Attribute{"needed", AttributeType::string, false});
  for (const Model& model : {retyped, required}) {
    auto stack = open(model);
    ASSERT_FALSE(stack);
    EXPECT_TRUE(stack.error().is(StoreError{StoreError::Kind::incompatibleModel, ""})) << stack.error().description();
  }
  auto stack = open();
  ASSERT_TRUE(stack);
  EXPECT_EQ(texts(stack->main->fetch({"Note"}).value()), std::vector<std::string>{"kept"});
}

TEST_F(StoreTest, CorruptFileIsReportedAsCorrupt) {
  std::ofstream(file_) << std::string(4096, 'x');
  auto stack = open();
  ASSERT_FALSE(stack);
  EXPECT_TRUE(stack.error().is(StoreError{StoreError::Kind::corrupt, ""})) << stack.error().description();
}

TEST_F(StoreTest, ContextsWithoutStoreFailFetchAndSave) {
  auto coordinator = Coordinator::make(noteModel()).value();
  auto root = Context::make(ConcurrencyType::privateQueue);
  root->setPersistentStoreCoordinator(coordinator);
  addNote(*root, "lost", 1);
  EXPECT_TRUE(root->fetch({"Note"}).error().is(StoreError{StoreError::Kind::noStore, ""}));
  EXPECT_TRUE(root->save().error().is(StoreError{StoreError::Kind::noStore, ""}));
  EXPECT_TRUE(root->hasChanges());
}

TEST_F(StoreTest, UnknownKeysAndValuesOfTheWrongTypeAreRefused) {
  auto stack = open().value();
  auto note = addNote(*stack.main, "a", 1);
  stack.main->performAndWait([&] { ASSERT_TRUE(stack.main->save()); });
  const std::pair<const char*, Value> writes[] = {
      {"nope", Value(std::string("x"))},
      {"", Value()},
      {"rank", Value(std::string("1"))},
      {"flag", Value(std::int64_t{1})},
  };
  for (const auto& [key, value] : writes) {
    SCOPED_TRACE(key);
    auto written = note->setValue(key, value);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().is(StoreError{StoreError::Kind::badRequest, ""}));
  }
  EXPECT_FALSE(stack.main->hasChanges());
  EXPECT_EQ(note->values(), (std::vector<Value>{std::string("a"), std::int64_t{1}, false, Value()}));
  for (const char* key : {"nope", "", "Z_PK", "text "}) {
    auto read = note->value(key);
    ASSERT_FALSE(read) << key;
    EXPECT_TRUE(read.error().is(StoreError{StoreError::Kind::badRequest, ""})) << key;
  }
}

// Every connection opened while it lives refuses texts over 1000 bytes, as
// SQLite refuses any value over its length limit, and may refuse the next
// ROLLBACK statements, as a failing disk would.
class SqliteFaults {
 public:
  SqliteFaults() { sqlite3_auto_extension(reinterpret_cast<void (*)()>(&install)); }
  ~SqliteFaults() {
    sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&install));
    refusedRollbacks = 0;
  }
  static constexpr int kLongestText = 1000;
  static inline std::atomic<int> refusedRollbacks = 0;

 private:
  static int install(sqlite3* db, char**, const sqlite3_api_routines*) {
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kLongestText);
    sqlite3_set_authorizer(db, &authorize, nullptr);
    return SQLITE_OK;
  }
  static int authorize(void*, int action, const char* what, const char*, const char*, const char*) {
    if (action != SQLITE_TRANSACTION || std::string_view(what) != "ROLLBACK") return SQLITE_OK;
    for (int left = refusedRollbacks.load(); left > 0;) {
      if (refusedRollbacks.compare_exchange_weak(left, left - 1)) return SQLITE_DENY;
    }
    return SQLITE_OK;
  }
};

TEST_F(StoreTest, AValueSQLiteRefusesFailsTheSaveOrFetchInsteadOfStandingInForIt) {
  SqliteFaults faults;
  auto stack = open().value();
  const std::string tooLong(SqliteFaults::kLongestText + 1, 'x');
  addNote(*stack.root, "short", 1);
  addNote(*stack.root, tooLong, 2);
  auto saved = stack.root->save();
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().is(StoreError{StoreError::Kind::io, ""})) << saved.error().description();
  EXPECT_TRUE(stack.root->hasChanges());

  auto found = stack.root->fetch({"Note", Predicate::where("text", Op::equal, tooLong)});
  ASSERT_FALSE(found);
  EXPECT_TRUE(found.error().is(StoreError{StoreError::Kind::io, ""})) << found.error().description();

  // Nothing of the failed save reached the file: no stand-in value either.
  auto reader = open();
  ASSERT_TRUE(reader);
  EXPECT_TRUE(reader->main->fetch({"Note"}).value().empty());
}

// A large save writes its inserts many rows to a statement: each record
// must reach the file with its own values, whichever row of a statement, or
// of the rest after the last full one, it fell in; and a value refused
// anywhere in it leaves nothing of the save in the file.
TEST_F(StoreTest, ALargeSaveWritesEachRecordWithItsOwnValuesOrNothing) {
  SqliteFaults faults;
  constexpr int kNotes = 300;
  const auto text = [](int i) { return "note " + std::to_string(i); };
  const auto when = [](int i) { return Date{std::chrono::seconds(1'700'000'000 + i)}; };
  std::shared_ptr<Object> refused;
  {
    auto stack = open().value();
    // Made first, so it is the first row of the first statement.
    refused = addNote(*stack.root, std::string(SqliteFaults::kLongestText + 1, 'x'), 1'000);
    auto child = stack.child();
    for (int i = 0; i < kNotes; ++i) {
      auto note = addNote(*child, text(i), i % 3 == 0 ? std::nullopt : std::optional<std::int64_t>(i));
      EXPECT_TRUE(note->setValue("flag", i % 2 == 0));
      if (i % 5 != 0) {
        EXPECT_TRUE(note->setValue("when", when(i)));
      }
    }
    child->performAndWait([&] { ASSERT_TRUE(child->save()); });
    stack.main->performAndWait([&] { ASSERT_TRUE(stack.main->save()); });
    ASSERT_FALSE(stack.root->save());
    ASSERT_TRUE(open()->main->fetch({"Note"}).value().empty());

    ASSERT_TRUE(refused->setValue("text", std::string("kept")));
    ASSERT_TRUE(stack.root->save());
  }
  auto notes = open()->main->fetch({"Note", {}, {{"text", true}}}).value();
  ASSERT_EQ(notes.size(), kNotes + 1u);
  std::set<std::int64_t> keys;
  for (const auto& note : notes) {
    keys.insert(note->objectID().key);
    const auto name = std::get<std::string>(note->value("text").value());
    if (name == "kept") {
      EXPECT_EQ(note->objectID(), refused->objectID());
      EXPECT_EQ(note->value("rank").value(), Value(std::int64_t{1'000}));
      continue;
    }
    const int i = std::stoi(name.substr(5));
    EXPECT_EQ(note->value("rank").value(), i % 3 == 0 ? Value() : Value(std::int64_t{i})) << name;
    EXPECT_EQ(note->value("flag").value(), Value(i % 2 == 0)) << name;
    EXPECT_EQ(note->value("when").value(), i % 5 == 0 ? Value() : Value(when(i))) << name;
  }
  EXPECT_EQ(keys.size(), notes.size());
}

// A row that fails in the middle of a statement of many, after the rows
// before it were written: the whole save goes, and the next one that can
// be written whole is.
TEST_F(StoreTest, ARowRefusedInTheMiddleOfAStatementLeavesNothingOfTheSave) {
  auto stack = open().value();
  auto child = stack.child();
  std::vector<std::shared_ptr<Object>> notes;
  for (int i = 0; i < 100; ++i) notes.push_back(addNote(*child, "note " + std::to_string(i), i));
  // Something else took the place of one of them in the file meanwhile.
  const std::int64_t taken = notes[50]->objectID().key;
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &other), SQLITE_OK);
  const std::string put = "INSERT INTO \"Note\" (\"Z_PK\", \"text\") VALUES (" + std::to_string(taken) + ", 'other')";
  ASSERT_EQ(sqlite3_exec(other, put.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  child->performAndWait([&] { ASSERT_TRUE(child->save()); });
  stack.main->performAndWait([&] { ASSERT_TRUE(stack.main->save()); });
  ASSERT_FALSE(stack.root->save());
  EXPECT_EQ(texts(open()->main->fetch({"Note"}).value()), (std::vector<std::string>{"other"}));

  ASSERT_EQ(sqlite3_exec(other, "DELETE FROM \"Note\"", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  ASSERT_TRUE(stack.root->save());
  EXPECT_EQ(open()->main->fetch({"Note"}).value().size(), 100u);
}

TEST_F(StoreTest, AFailedRollbackIsReportedAndItsChangesNeverReachTheFile) {
  SqliteFaults faults;
  auto stack = open().value();
  addNote(*stack.root, "first", 1);
  auto tooLong = addNote(*stack.root, std::string(SqliteFaults::kLongestText + 1, 'x'), 2);
  SqliteFaults::refusedRollbacks = 1;
  auto saved = stack.root->save();
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().description(), ::testing::HasSubstr("could not be rolled back"));

  // The next save first ends what the failed one left open, then writes
  // every record once.
  ASSERT_TRUE(tooLong->setValue("text", std::string("second")));
  ASSERT_TRUE(stack.root->save()) << "the transaction was left open";
  auto reader = open();
  ASSERT_TRUE(reader);
  EXPECT_EQ(texts(reader->main->fetch({"Note", {}, {{"rank", true}}}).value()),
            (std::vector<std::string>{"first", "second"}));
}

TEST_F(StoreTest, ModelsWithUnsafeOrRepeatedNamesAreRejected) {
  const Model bad[] = {
      Model{"M", {Entity{"Note\"; DROP TABLE x; --", {Attribute{"a", AttributeType::string}}}}},
      Model{"M", {Entity{"Note", {Attribute{"a b", AttributeType::string}}}}},
      Model{"M", {Entity{"Note", {Attribute{"Z_PK", AttributeType::integer16}}}}},
      Model{"M", {Entity{"Note", {Attribute{"a", AttributeType::string}, Attribute{"a", AttributeType::date}}}}},
      Model{"M", {Entity{"Note", {Attribute{"a", AttributeType::string, false, true}}}}},
  };
  for (const Model& model : bad) {
    auto made = Coordinator::make(model);
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().is(StoreError{StoreError::Kind::invalidModel, ""}));
  }
}

// Blocks of every size the pool keeps lists for and a few past them, given
// back in a shuffled order and taken again while others are still held: a
// block handed out twice, or one too small for its size, shows as another
// block's bytes overwritten.
TEST(ObjectPoolTest, BlocksTakenAfterOthersCameBackNeverOverlap) {
  struct Held {
    unsigned char* bytes;
    std::size_t size;
    unsigned char fill;
  };
  std::mt19937 random(7);
  std::vector<Held> held;
  unsigned char next = 0;
  auto take = [&](std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(ObjectPool::shared().allocate(size, 8));
    std::memset(bytes, ++next, size);
    held.push_back(Held{bytes, size, next});
  };
  auto intact = [](const Held& block) {
    return std::all_of(block.bytes, block.bytes + block.size, [&](unsigned char b) { return b == block.fill; });
  };
  for (int round = 0; round < 3; ++round) {
    for (std::size_t size = 1; size <= 600; size += 7) {
      take(size);
      take(size);
    }
    std::shuffle(held.begin(), held.end(), random);
    for (std::size_t i = 0; i < held.size() / 2; ++i) {
      ASSERT_TRUE(intact(held.back())) << held.back().size << " bytes";
      ObjectPool::shared().deallocate(held.back().bytes, held.back().size, 8);
      held.pop_back();
    }
  }
  for (const Held& block : held) {
    EXPECT_TRUE(intact(block)) << block.size << " bytes";
    ObjectPool::shared().deallocate(block.bytes, block.size, 8);
  }
}

}  // namespace
}  // namespace vessora::store
