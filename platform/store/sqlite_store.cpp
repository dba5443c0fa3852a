#include "platform/store/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/store/change_set.h"
#include "platform/store/error.h"

namespace vessora::store {
namespace {

// Model names are checked identifiers (Model::problem), so quoting them is
// enough; every value goes through a bound parameter.
std::string quoted(const std::string& name) { return "\"" + name + "\""; }

StoreError failure(sqlite3* db, int code, const std::string& what) {
  const int primary = code & 0xff;
  const auto kind = primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT ? StoreError::Kind::corrupt
                                                                          : StoreError::Kind::io;
  return StoreError{kind, what + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code))};
}

std::int64_t nanoseconds(Date date) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
}

Date dateFromNanoseconds(std::int64_t ns) {
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(ns)));
}

// Values that outlive the statement's step may be bound without a copy.
int bindValue(sqlite3_stmt* statement, int index, const Value& value, bool outlivesStep = false) {
  switch (value.index()) {
    case 1: return sqlite3_bind_int(statement, index, std::get<bool>(value) ? 1 : 0);
    case 2: return sqlite3_bind_int64(statement, index, std::get<std::int64_t>(value));
    case 3: {
      const auto& text = std::get<std::string>(value);
      return sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                               outlivesStep ? SQLITE_STATIC : SQLITE_TRANSIENT);
    }
    case 4: return sqlite3_bind_int64(statement, index, nanoseconds(std::get<Date>(value)));
    default: return sqlite3_bind_null(statement, index);
  }
}

// The storage class each attribute type is written with.
int storageClass(AttributeType type) {
  return type == AttributeType::string ? SQLITE_TEXT : SQLITE_INTEGER;
}

Value column(sqlite3_stmt* statement, int index, AttributeType type) {
  // A value of another class (written by hand or by something else) would
  // read as SQLite's conversion of it, 'abc' as 0; it reads as absent, so
  // the reader's default applies.
  if (sqlite3_column_type(statement, index) != storageClass(type)) return {};
  switch (type) {
    case AttributeType::boolean: return sqlite3_column_int(statement, index) != 0;
    case AttributeType::integer16: return static_cast<std::int64_t>(sqlite3_column_int64(statement, index));
    case AttributeType::string: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
    }
    case AttributeType::date: return dateFromNanoseconds(sqlite3_column_int64(statement, index));
  }
  return {};
}

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    code_ = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr);
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return statement_; }
  Result<Void> prepared(const std::string& what) const {
    if (code_ != SQLITE_OK) return failure(db_, code_, what);
    return Void{};
  }
  // Steps a statement that returns no rows.
  Result<Void> run(const std::string& what) {
    if (auto ok = prepared(what); !ok) return ok;
    const int code = sqlite3_step(statement_);
    if (code != SQLITE_DONE) return failure(db_, code, what);
    return Void{};
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
  int code_;
};

// A parameter whose bind failed keeps what the previous step bound, so a
// statement stepped after it would write or match the wrong value.
Result<Void> bound(sqlite3* db, int code, std::string_view what) {
  if (code != SQLITE_OK) return failure(db, code, std::string(what));
  return Void{};
}

Result<Void> exec(sqlite3* db, const std::string& sql) {
  const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return failure(db, code, sql);
  return Void{};
}

// SQLITE_OK once the store writes through a write-ahead log, else the
// (extended) code of what kept it from it; SQLITE_DONE when the file simply
// stays with its journal.
int enterWriteAheadLog(sqlite3* db) {
  Statement pragma(db, "PRAGMA journal_mode=WAL");
  if (pragma.prepared("journal mode") && sqlite3_step(pragma.get()) == SQLITE_ROW) {
    const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(pragma.get(), 0));
    return mode != nullptr && std::strcmp(mode, "wal") == 0 ? SQLITE_OK : SQLITE_DONE;
  }
  return sqlite3_extended_errcode(db);
}

// A file left in the log's mode cannot even be read without the log's
// shared index beside it, and SQLite makes that index anew, with pages of
// its own, whenever the last connection closed and took it away: on a full
// disk there is no page for it.
bool sharedIndexCannotBeMade(int code) {
  return code == SQLITE_IOERR_SHMOPEN || code == SQLITE_IOERR_SHMSIZE || code == SQLITE_IOERR_SHMMAP;
}

// Turns such a file back to a rollback journal. A connection that holds the
// file alone keeps the log's index in its own memory, and with the journal
// in memory the switch rewrites only the file's first page, in place: all
// of it needs no new page on the disk. The journal then goes back to a file
// of its own, and the file back to being shared; the lone hold ends with
// the next statement.
Result<Void> returnToJournal(sqlite3* db) {
  return exec(db,
              "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=MEMORY; PRAGMA journal_mode=DELETE; "
              "PRAGMA locking_mode=NORMAL");
}

// SQLite counts every allocation it makes in statistics kept under a lock of
// the whole process, taken and let go for each of them: some tens of
// thousands in a large save. Nothing here reads those statistics. The
// setting holds only if made before SQLite first starts in the process, so
// it is made before the first store opens; made later, it changes nothing.
void leaveOutMemoryStatistics() {
  static const int once = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  static_cast<void>(once);
}

Result<sqlite3*> connect(const std::filesystem::path& file) {
  leaveOutMemoryStatistics();
  sqlite3* db = nullptr;
  const int code = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (code != SQLITE_OK) {
    StoreError error = failure(db, code, "open " + file.string());
    sqlite3_close(db);
    return error;
  }
  // Another process holding the file briefly must not look like a broken store.
  sqlite3_busy_timeout(db, 5000);
  return db;
}

// The file's page size; SQLite's default when it cannot be read.
int pageBytes(sqlite3* db) {
  Statement pragma(db, "PRAGMA page_size");
  if (pragma.prepared("page size") && sqlite3_step(pragma.get()) == SQLITE_ROW) {
    if (const int bytes = sqlite3_column_int(pragma.get(), 0); bytes > 0) return bytes;
  }
  return 4096;
}

Result<Void> stepOnce(sqlite3* db, sqlite3_stmt* statement, const char* what) {
  const int code = sqlite3_step(statement);
  sqlite3_reset(statement);
  if (code != SQLITE_DONE) return failure(db, code, what);
  return Void{};
}

}  // namespace

Result<std::unique_ptr<SqliteStore>> SqliteStore::open(const std::filesystem::path& file,
                                                       std::shared_ptr<const Model> model) {
  // SQLite would create a missing file with the process umask; the store is
  // the user's own data, so it is made owner-only first.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return StoreError{StoreError::Kind::io, "cannot open " + file.string() + ": " + std::strerror(errno)};
  ::close(fd);

  auto db = connect(file);
  if (!db) return db.error();
  // A new file is laid out in pages of 16 KB rather than SQLite's 4 KB: a
  // large save writes a quarter as many pages, each with its own header in
  // the write-ahead log and its own share of the tree's upkeep. A save of
  // one record still writes one page to the log, of 16 KB now, so the log
  // reaches its fold-back size after a quarter as many of them. A file that
  // has pages already keeps their size: SQLite reads every size, and cannot
  // change it in the log's mode.
  (void)exec(*db, "PRAGMA page_size=" + std::to_string(kNewFilePageBytes));
  // A commit appends to a write-ahead log without waiting for the disk. With
  // a rollback journal each save waited for several flushes (20-40 ms on a
  // virtual disk) while the root context held its lock, so the main thread's
  // next save, even of one log record, stalled behind the last one. A
  // process that ends, however it ends, keeps every commit; a machine that
  // loses power may lose the last moments' saves, never the file's
  // consistency. The log is folded back once it holds 1 MB of pages (see
  // foldLog) and cut to 1 MB, so a store on a small disk keeps its room.
  // Where the log cannot be used the journal stays, flushed as before: a
  // store opened on a full disk is read, and saves what it held back once
  // there is room, through the journal until the next start.
  int entered = enterWriteAheadLog(*db);
  if (sharedIndexCannotBeMade(entered)) {
    // The failed attempt leaves the connection in no state to read.
    sqlite3_close(*db);
    db = connect(file);
    if (!db) return db.error();
    if (returnToJournal(*db)) {
      entered = enterWriteAheadLog(*db);
    } else {
      // Not left holding the file alone: the store's first read says why
      // it cannot be used.
      sqlite3_close(*db);
      db = connect(file);
      if (!db) return db.error();
    }
  }
  std::unique_ptr<SqliteStore> store(new SqliteStore(*db, std::move(model)));
  if (entered == SQLITE_OK) {
    (void)exec(*db, "PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=" + std::to_string(kFoldLogBytes));
    store->foldLogPages_ = std::max(1, kFoldLogBytes / pageBytes(*db));
    // Replaces SQLite's own fold-back, which runs inside the commit.
    sqlite3_wal_hook(*db, &SqliteStore::noteLogPages, store.get());
  }
  if (auto migrated = store->migrate(); !migrated) return migrated.error();
  return store;
}

int SqliteStore::noteLogPages(void* store, sqlite3*, const char*, int pages) {
  static_cast<SqliteStore*>(store)->logPages_ = pages;
  return SQLITE_OK;
}

void SqliteStore::foldLog() {
  if (logPages_ < foldLogPages_) return;
  // Passive: never waits for a reader. Pages it could not fold back (a
  // reader of another process, a full disk) stay in the log, which keeps
  // every commit, and the next save's fold tries again.
  int logged = 0, folded = 0;
  if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &folded) == SQLITE_OK &&
      folded == logged) {
    logPages_ = 0;
  }
}

void SqliteStore::foldWholeLog() {
  if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK) logPages_ = 0;
}

SqliteStore::~SqliteStore() {
  for (auto& [entity, s] : statements_) {
    sqlite3_finalize(s.insert);
    sqlite3_finalize(s.update);
    sqlite3_finalize(s.remove);
    sqlite3_finalize(s.insertBatch);
  }
  sqlite3_close(db_);
}

Result<Void> SqliteStore::migrate() {
  if (auto begun = exec(db_, "BEGIN IMMEDIATE"); !begun) return begun;
  Result<Void> migrated = [&]() -> Result<Void> {
    if (auto made = exec(db_,
                         "CREATE TABLE IF NOT EXISTS \"Z_MODEL\" (entity TEXT NOT NULL, attribute TEXT NOT NULL, "
                         "type INTEGER NOT NULL, PRIMARY KEY (entity, attribute))");
        !made) {
      return made;
    }
    std::map<std::pair<std::string, std::string>, int> known;
    {
      Statement read(db_, "SELECT entity, attribute, type FROM \"Z_MODEL\"");
      if (auto ok = read.prepared("read model"); !ok) return ok;
      int code;
      while ((code = sqlite3_step(read.get())) == SQLITE_ROW) {
        auto text = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(read.get(), i))); };
        known[{text(0), text(1)}] = sqlite3_column_int(read.get(), 2);
      }
      if (code != SQLITE_DONE) return failure(db_, code, "read model");
    }
    for (const Entity& entity : model_->entities) {
      const std::string table = quoted(entity.name);
      if (auto made = exec(db_, "CREATE TABLE IF NOT EXISTS " + table + " (\"Z_PK\" INTEGER PRIMARY KEY)"); !made) {
        return made;
      }
      Statement count(db_, "SELECT EXISTS (SELECT 1 FROM " + table + ")");
      if (auto ok = count.prepared("count " + entity.name); !ok) return ok;
      if (const int code = sqlite3_step(count.get()); code != SQLITE_ROW) return failure(db_, code, "count");
      const bool hasRows = sqlite3_column_int(count.get(), 0) != 0;

      for (const Attribute& attribute : entity.attributes) {
        const std::string where = entity.name + "." + attribute.name;
        if (auto it = known.find({entity.name, attribute.name}); it != known.end()) {
          if (it->second != static_cast<int>(attribute.type)) {
            return StoreError{StoreError::Kind::incompatibleModel, where + " changed its type"};
          }
          continue;
        }
        const bool hasDefault = attribute.defaultValue.index() != 0;
        if (!attribute.optional && !hasDefault && hasRows) {
          return StoreError{StoreError::Kind::incompatibleModel, "required " + where + " added without a default"};
        }
        const std::string columnName = quoted(attribute.name);
        if (auto added = exec(db_, "ALTER TABLE " + table + " ADD COLUMN " + columnName); !added) return added;
        if (hasDefault) {
          Statement fill(db_, "UPDATE " + table + " SET " + columnName + " = ?1");
          if (auto ok = fill.prepared("fill " + where); !ok) return ok;
          if (auto ok = bound(db_, bindValue(fill.get(), 1, attribute.defaultValue), "fill " + where); !ok) return ok;
          if (auto filled = fill.run("fill " + where); !filled) return filled;
        }
        Statement record(db_, "INSERT INTO \"Z_MODEL\" VALUES (?1, ?2, ?3)");
        if (auto ok = record.prepared("record " + where); !ok) return ok;
        for (const int code : {bindValue(record.get(), 1, entity.name), bindValue(record.get(), 2, attribute.name),
                               sqlite3_bind_int(record.get(), 3, static_cast<int>(attribute.type))}) {
          if (auto ok = bound(db_, code, "record " + where); !ok) return ok;
        }
        if (auto recorded = record.run("record " + where); !recorded) return recorded;
      }
    }
    return Void{};
  }();
  if (migrated) migrated = exec(db_, "COMMIT");
  return migrated ? migrated : undo(migrated);
}

Result<Void> SqliteStore::rollback() {
  // SQLite ends the transaction itself on some failures (a full disk, a busy
  // file); then there is nothing left to roll back.
  if (sqlite3_get_autocommit(db_) != 0) return Void{};
  return exec(db_, "ROLLBACK");
}

Result<Void> SqliteStore::undo(const Result<Void>& failed) {
  auto rolledBack = rollback();
  if (rolledBack) return failed;
  const auto* cause = failed.error().as<StoreError>();
  return StoreError{StoreError::Kind::io, (cause ? cause->detail : failed.error().description()) +
                                              "; the transaction could not be rolled back: " +
                                              rolledBack.error().description()};
}

Result<std::int64_t> SqliteStore::largestKey() {
  std::int64_t largest = 0;
  for (const Entity& entity : model_->entities) {
    Statement max(db_, "SELECT MAX(\"Z_PK\") FROM " + quoted(entity.name));
    if (auto ok = max.prepared("largest key"); !ok) return ok.error();
    if (const int code = sqlite3_step(max.get()); code != SQLITE_ROW) return failure(db_, code, "largest key");
    largest = std::max<std::int64_t>(largest, sqlite3_column_int64(max.get(), 0));
  }
  return largest;
}

Result<std::vector<Row>> SqliteStore::select(const FetchPlan& plan, bool applyLimit) {
  using Op = Predicate::Op;
  const Entity& entity = model_->entities[plan.entity];
  std::string sql = "SELECT \"Z_PK\"";
  for (const Attribute& attribute : entity.attributes) sql += ", " + quoted(attribute.name);
  sql += " FROM " + quoted(entity.name);
  std::vector<const Value*> parameters;
  for (std::size_t i = 0; i < plan.where.size(); ++i) {
    const FetchPlan::Comparison& c = plan.where[i];
    sql += i == 0 ? " WHERE " : " AND ";
    const std::string name = quoted(entity.attributes[c.attribute].name);
    if (c.value.index() == 0) {
      sql += c.op == Op::equal ? name + " IS NULL" : c.op == Op::notEqual ? name + " IS NOT NULL" : "0";
      continue;
    }
    static const char* const kOps[] = {" = ", " <> ", " < ", " <= ", " > ", " >= "};
    sql += name + kOps[static_cast<int>(c.op)] + "?";
    parameters.push_back(&c.value);
  }
  sql += " ORDER BY ";
  for (const FetchPlan::Order& o : plan.order) {
    sql += quoted(entity.attributes[o.attribute].name) + (o.ascending ? " ASC, " : " DESC, ");
  }
  sql += "\"Z_PK\" ASC";
  if (applyLimit && plan.limit) sql += " LIMIT " + std::to_string(*plan.limit);

  Statement query(db_, sql);
  if (auto ok = query.prepared("fetch " + entity.name); !ok) return ok.error();
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const int code = bindValue(query.get(), static_cast<int>(i) + 1, *parameters[i], true);
    if (auto ok = bound(db_, code, "fetch " + entity.name); !ok) return ok.error();
  }
  std::vector<Row> rows;
  int code;
  while ((code = sqlite3_step(query.get())) == SQLITE_ROW) {
    Row row{sqlite3_column_int64(query.get(), 0), {}};
    row.values.reserve(entity.attributes.size());
    for (std::size_t a = 0; a < entity.attributes.size(); ++a) {
      row.values.push_back(column(query.get(), static_cast<int>(a) + 1, entity.attributes[a].type));
    }
    rows.push_back(std::move(row));
  }
  if (code != SQLITE_DONE) return failure(db_, code, "fetch " + entity.name);
  return rows;
}

namespace {

// An insert of `rows` rows of the entity, its key and then its attributes,
// the parameters of the rows in turn. Any failure of a save ends its whole
// transaction, so a failing insert rolls it back at once: SQLite then keeps
// no copy of the pages each statement of many rows changes, which it would
// need to undo that statement alone. The parameters are numbered in order
// without being named: SQLite looks each named number up among those before
// it, at a cost that grows with the square of their count.
std::string insertSql(const Entity& entity, int rows) {
  const std::size_t width = entity.attributes.size() + 1;
  std::string sql = "INSERT OR ROLLBACK INTO " + quoted(entity.name) + " (\"Z_PK\"";
  for (const Attribute& attribute : entity.attributes) sql += ", " + quoted(attribute.name);
  sql += ") VALUES ";
  std::string row = "(?";
  for (std::size_t i = 1; i < width; ++i) row += ", ?";
  row += ")";
  sql.reserve(sql.size() + static_cast<std::size_t>(rows) * (row.size() + 2));
  for (int r = 0; r < rows; ++r) sql += r == 0 ? row : ", " + row;
  return sql;
}

}  // namespace

Result<SqliteStore::Statements*> SqliteStore::statements(int entityIndex) {
  auto [it, made] = statements_.try_emplace(entityIndex);
  Statements& s = it->second;
  if (!made) return &s;
  const Entity& entity = model_->entities[entityIndex];
  const std::string table = quoted(entity.name);
  std::string assignments;
  for (std::size_t i = 0; i < entity.attributes.size(); ++i) {
    assignments += (i == 0 ? "" : ", ") + quoted(entity.attributes[i].name) + " = ?" + std::to_string(i + 2);
  }
  const std::string sql[] = {
      insertSql(entity, 1),
      "UPDATE " + table + " SET " + assignments + " WHERE \"Z_PK\" = ?1",
      "DELETE FROM " + table + " WHERE \"Z_PK\" = ?1",
  };
  sqlite3_stmt** targets[] = {&s.insert, &s.update, &s.remove};
  for (int i = 0; i < 3; ++i) {
    if (const int code = sqlite3_prepare_v2(db_, sql[i].c_str(), -1, targets[i], nullptr); code != SQLITE_OK) {
      StoreError error = failure(db_, code, "prepare " + entity.name);
      for (sqlite3_stmt** t : targets) sqlite3_finalize(*t);
      statements_.erase(it);
      return error;
    }
  }
  return &s;
}

namespace {

// Binds the key and values of `change` from parameter `first` on; the first
// failing bind stops the rest.
int bindRow(sqlite3_stmt* statement, int first, const Change& change) {
  int code = sqlite3_bind_int64(statement, first, change.id.key);
  const ValueList& values = *change.values;
  for (std::size_t i = 0; i < values.size() && code == SQLITE_OK; ++i) {
    code = bindValue(statement, first + static_cast<int>(i) + 1, values[i], true);
  }
  return code;
}

// The same for a row of the statement of many rows, whose parameters keep
// what they were bound to at its last run, for the row as many rows back,
// which `bound` records: a text a parameter holds already is not bound
// again. A log's rows mostly share several columns (their tag, the launch
// they come from), and a bind cost some hundred and eighty instructions
// where the comparison costs a tenth of that. What the parameters hold lies
// in the values of the running write, which outlive every run of it.
int bindBatchRow(sqlite3_stmt* statement, int first, const Change& change, std::string_view* bound) {
  int code = sqlite3_bind_int64(statement, first, change.id.key);
  const ValueList& values = *change.values;
  for (std::size_t i = 0; i < values.size() && code == SQLITE_OK; ++i) {
    std::string_view& held = bound[i + 1];
    const auto* text = std::get_if<std::string>(&values[i]);
    if (text == nullptr) {
      held = {};
      code = bindValue(statement, first + static_cast<int>(i) + 1, values[i], true);
      continue;
    }
    if (held.data() != nullptr && held == *text) continue;
    code = bindValue(statement, first + static_cast<int>(i) + 1, values[i], true);
    held = code == SQLITE_OK ? std::string_view(*text) : std::string_view();
  }
  return code;
}

}  // namespace

Result<std::size_t> SqliteStore::insertRun(const Changes& changes, std::size_t from, Statements& s) {
  const int entity = changes[from].id.entity;
  std::size_t end = from;
  while (end < changes.size() && changes[end].kind == ChangeMark::Kind::insert && changes[end].id.entity == entity) ++end;
  const int width = static_cast<int>(model_->entities[entity].attributes.size()) + 1;
  // As many rows as the connection takes parameters for, up to kBatchRows;
  // the statement is made at the first save large enough to use it: most
  // saves hold a record or two.
  if (s.batchRows == 0) s.batchRows = std::min(kBatchRows, sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1) / width);
  const auto rows = static_cast<std::size_t>(s.batchRows);
  if (rows > 1 && end - from >= rows && s.insertBatch == nullptr) {
    const std::string sql = insertSql(model_->entities[entity], s.batchRows);
    if (const int code = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s.insertBatch, nullptr); code != SQLITE_OK) {
      return failure(db_, code, "prepare " + model_->entities[entity].name);
    }
  }
  // What the statement's parameters hold from an earlier write lies in values
  // that may be gone.
  s.batchTexts.assign(rows * static_cast<std::size_t>(width), std::string_view());
  std::size_t next = from;
  for (; rows > 1 && end - next >= rows; next += rows) {
    int code = SQLITE_OK;
    for (std::size_t r = 0; r < rows && code == SQLITE_OK; ++r) {
      code = bindBatchRow(s.insertBatch, static_cast<int>(r) * width + 1, changes[next + r],
                          &s.batchTexts[r * static_cast<std::size_t>(width)]);
    }
    if (code != SQLITE_OK) return failure(db_, code, "insert");
    if (auto ok = stepOnce(db_, s.insertBatch, "insert"); !ok) return ok.error();
  }
  for (; next < end; ++next) {
    if (const int code = bindRow(s.insert, 1, changes[next]); code != SQLITE_OK) return failure(db_, code, "insert");
    if (auto ok = stepOnce(db_, s.insert, "insert"); !ok) return ok.error();
  }
  return end;
}

Result<Void> SqliteStore::writeAll(const Changes& changes) {
  // Changes come sorted, inserts first, mostly in long runs of one entity.
  std::size_t next = 0;
  while (next < changes.size()) {
    const Change& change = changes[next];
    auto found = statements(change.id.entity);
    if (!found) return found.error();
    Statements* s = *found;
    if (change.kind == ChangeMark::Kind::insert) {
      auto end = insertRun(changes, next, *s);
      if (!end) return end.error();
      next = *end;
      continue;
    }
    ++next;
    if (change.kind == ChangeMark::Kind::remove) {
      if (const int code = sqlite3_bind_int64(s->remove, 1, change.id.key); code != SQLITE_OK) {
        return failure(db_, code, "delete");
      }
      if (auto ok = stepOnce(db_, s->remove, "delete"); !ok) return ok;
      continue;
    }
    if (const int code = bindRow(s->update, 1, change); code != SQLITE_OK) return failure(db_, code, "update");
    if (auto ok = stepOnce(db_, s->update, "update"); !ok) return ok;
  }
  return Void{};
}

Result<Void> SqliteStore::write(const Changes& changes) {
  // A transaction an earlier failed rollback left open holds that save's
  // partial changes; they must go before this save can begin.
  if (auto ended = rollback(); !ended) return ended;
  if (auto begun = exec(db_, "BEGIN IMMEDIATE"); !begun) return begun;
  auto written = writeAll(changes);
  if (written) written = exec(db_, "COMMIT");
  return written ? written : undo(written);
}

}  // namespace vessora::store
