#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/store/change_set.h"
#include "platform/store/fetch_plan.h"
#include "platform/store/model.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vessora::store {


// One store file: a table per entity keyed by "Z_PK" and a "Z_MODEL" table
// recording each attribute's type, which is what lightweight migration
// compares against. Not thread-safe: the coordinator serialises access.
class SqliteStore {
 public:
  // Opens (or lays out) the file and migrates it to `model`. A missing file
  // is created with owner-only permissions.
  static Result<std::unique_ptr<SqliteStore>> open(const std::filesystem::path& file,
                                                   std::shared_ptr<const Model> model);
  ~SqliteStore();
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  // The largest record key in any table, 0 for an empty store.
  Result<std::int64_t> largestKey();
  Result<std::vector<Row>> select(const FetchPlan& plan, bool applyLimit);
  // Writes all of `changes` in one transaction, or nothing.
  Result<Void> write(const Changes& changes);
  // Copies the write-ahead log's pages back into the file once the log has
  // grown past a threshold. Kept out of `write`, so that the caller can let
  // others in before it: the copy writes every page a second time.
  void foldLog();
  // Copies every page of the log back and empties it: the next start,
  // which reads a log it finds back in whole before its first read, then
  // finds none.
  void foldWholeLog();

 private:
  struct Statements {
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* remove = nullptr;
    // Inserts `batchRows` rows at once; made when first needed.
    sqlite3_stmt* insertBatch = nullptr;
    int batchRows = 0;
    // The text each of its parameters holds from its last run in the
    // running write, where it holds one (see insertRun).
    std::vector<std::string_view> batchTexts;
  };

  // Rows one insert statement writes in a large save, at most. Each
  // statement of one row opens the table anew, finds the new row's place
  // from the tree's root and ends with its own bookkeeping; a statement of
  // many finds each next place beside the last, and ends once for all.
  // Each of a statement's parameters is a cell SQLite rebinds at every row
  // it takes: at 32 rows of a few attributes they stay within the
  // processor's nearest cache, where 128 rows' went out of it and came back
  // at every statement.
  static constexpr int kBatchRows = 32;

  static constexpr int kNewFilePageBytes = 16384;
  static constexpr int kFoldLogBytes = 1 << 20;

  SqliteStore(sqlite3* db, std::shared_ptr<const Model> model) : db_(db), model_(std::move(model)) {}
  static int noteLogPages(void* store, sqlite3* db, const char* database, int pages);
  Result<Void> migrate();
  Result<Statements*> statements(int entity);
  Result<Void> writeAll(const Changes& changes);
  // Writes the inserts of one entity from `changes`, starting at `from`;
  // returns where they end.
  Result<std::size_t> insertRun(const Changes& changes, std::size_t from, Statements& s);
  // Ends the open transaction, if any, undoing its changes.
  Result<Void> rollback();
  // `failed` after rolling back; a failed rollback is told too.
  Result<Void> undo(const Result<Void>& failed);

  sqlite3* db_;
  std::shared_ptr<const Model> model_;
  std::map<int, Statements> statements_;
  // Pages in the write-ahead log after the last commit; 0 without a log.
  int logPages_ = 0;
  // The log's pages in kFoldLogBytes, at the file's page size.
  int foldLogPages_ = 1;
};

}  // namespace vessora::store
