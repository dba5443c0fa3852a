#include "testing/e2e/application_store.h"

#include <sqlite3.h>

#include <cstdlib>

namespace vessora::testing {

std::string applicationStorePath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  return std::string(data ? data : "") + "/VessoraVPN/vsett.sql";
}

sqlite3* openApplicationStore() {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(applicationStorePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 2000);
  return db;
}

std::optional<std::vector<std::vector<std::string>>> readApplicationStore(const std::string& query) {
  sqlite3* db = openApplicationStore();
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
