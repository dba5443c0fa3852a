#include "testing/e2e/application_store.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>

namespace vessora::testing {

namespace {

// SQLite resolves the symbolic links of a path before it opens it, and
// /proc/PID/root reads as "/": a store seen through another process's
// mount namespace would be looked for in ours. This file system takes
// paths as they are given and leaves their walk to the kernel.
const char* pathsAsGiven() {
  static const char* const name = [] {
    static sqlite3_vfs vfs = *sqlite3_vfs_find(nullptr);
    vfs.zName = "vessora-paths-as-given";
    vfs.xFullPathname = [](sqlite3_vfs*, const char* path, int size, char* out) {
      if (std::strlen(path) >= static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
      std::strcpy(out, path);
      return SQLITE_OK;
    };
    sqlite3_vfs_register(&vfs, 0);
    return vfs.zName;
  }();
  return name;
}

}  // namespace

std::string applicationStorePath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  return std::string(data ? data : "") + "/VessoraVPN/vsett.sql";
}

sqlite3* openApplicationStore(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, pathsAsGiven()) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 2000);
  return db;
}

std::optional<std::vector<std::vector<std::string>>> readApplicationStore(const std::string& query,
                                                                          const std::string& path) {
  sqlite3* db = openApplicationStore(path);
  if (!db) return std::nullopt;
  std::optional<std::vector<std::vector<std::string>>> rows;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    rows.emplace();
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
      auto& row = rows->emplace_back();
      for (int column = 0; column < sqlite3_column_count(statement); ++column) {
        const auto* text = sqlite3_column_text(statement, column);
        row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      }
    }
    if (stepped != SQLITE_DONE) rows.reset();
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

}  // namespace vessora::testing
