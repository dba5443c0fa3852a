/*
 * Keeps event payloads as rows of one SQLite table, where the ascending row id serves as both
 * queue order and removal handle. Opening prepares folder, file, connection and schema in that
 * order and reports the first step that fails. After that each call prepares its own statement,
 * runs it and finalizes it on return. Only opening and adding report errors; reading yields what
 * it could get, and removing says nothing.
 */
#include "platform/telemetry/event_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include "platform/system/user_directories.h"

namespace vessora::telemetry {
namespace {

struct StatementDeleter {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Null when the SQL cannot be compiled, so callers test the result before binding.
Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  return Statement(statement);
}

EventStoreError failure(sqlite3* db, const std::string& what) {
  return {what + ": " + (db ? sqlite3_errmsg(db) : "no database")};
}

}  // namespace

Result<std::shared_ptr<EventStore>> EventStore::open(const std::filesystem::path& file) {
  if (!system::createDirectories(file.parent_path())) return EventStoreError{"cannot make the folder"};
  // Made owner-only before SQLite opens it, so it never exists readable.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return EventStoreError{"cannot create the file"};
  ::close(fd);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    // The message belongs to the connection, so it is copied before the close. SQLite usually
    // hands out a handle even when opening fails, and that handle must be closed too.
    auto error = failure(db, "open");
    sqlite3_close(db);
    return error;
  }
  // From here the store owns the connection, so the schema failure below closes it by leaving the
  // function.
  std::shared_ptr<EventStore> store(new EventStore(db));
  // AUTOINCREMENT keeps ids of deleted rows from being used again, so a late remove cannot hit a
  // newer event.
  if (sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS events (id INTEGER PRIMARY KEY AUTOINCREMENT, payload TEXT NOT NULL)",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    return failure(db, "schema");
  }
  return store;
}

EventStore::~EventStore() { sqlite3_close(db_); }

Result<std::int64_t> EventStore::add(const std::string& payload) {
  auto statement = prepare(db_, "INSERT INTO events (payload) VALUES (?)");
  if (!statement) return failure(db_, "insert");
  sqlite3_bind_text(statement.get(), 1, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(statement.get()) != SQLITE_DONE) return failure(db_, "insert");
  return static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_));
}

std::vector<EventStore::Entry> EventStore::oldest(std::size_t limit) const {
  std::vector<Entry> entries;
  auto statement = prepare(db_, "SELECT id, payload FROM events ORDER BY id LIMIT ?");
  if (!statement) return entries;
  sqlite3_bind_int64(statement.get(), 1, static_cast<sqlite3_int64>(limit));
  while (sqlite3_step(statement.get()) == SQLITE_ROW) {
    // The text is fetched before its byte count, the order SQLite asks for. Taking the length from
    // SQLite keeps payloads with embedded NULs whole.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 1));
    entries.push_back({sqlite3_column_int64(statement.get(), 0),
                       std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement.get(), 1)))});
  }
  return entries;
}

void EventStore::remove(std::int64_t id) {
  auto statement = prepare(db_, "DELETE FROM events WHERE id = ?");
  if (!statement) return;
  sqlite3_bind_int64(statement.get(), 1, id);
  sqlite3_step(statement.get());
}

std::size_t EventStore::count() const {
  auto statement = prepare(db_, "SELECT COUNT(*) FROM events");
  if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) return 0;
  return static_cast<std::size_t>(sqlite3_column_int64(statement.get(), 0));
}

}  // namespace vessora::telemetry
