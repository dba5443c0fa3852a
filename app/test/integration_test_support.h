#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_folder.h"

namespace vessora {

// For tests that start the bundle's program: deployment settings that keep
// the helpers in a scratch folder and refuse their installation, so nothing
// of this machine is changed, and a quit that ends soon.
class ScratchDeploymentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(folder.path() / "settings.json")
        << R"({"helpers": {"socketRoot": ")" << (folder.path() / "run").string() << R"(", "systemRoot": ")"
        << (folder.path() / "root").string() << R"(", "authorizationPrompt": ["/bin/false"]},
              "application": {"quitTimeoutSeconds": 3}})";
    ::setenv("VESSORA_SETTINGS_FILE", (folder.path() / "settings.json").c_str(), 1);
  }

  testing::TempFolder folder;
};

// The event log of the running application, as its store holds it.
inline std::vector<std::string> loggedEvents() {
  const std::string store = std::string(std::getenv("XDG_DATA_HOME")) + "/VessoraVPN/vsett.sql";
  std::vector<std::string> events;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // The application may be committing: a read waits for it rather than
    // finding nothing.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT label, payload FROM LogRecord ORDER BY Z_PK", -1, &statement, nullptr) ==
        SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* label = sqlite3_column_text(statement, 0);
        const auto* payload = sqlite3_column_text(statement, 1);
        events.push_back(std::string(label ? reinterpret_cast<const char*>(label) : "") + " " +
                         (payload ? reinterpret_cast<const char*>(payload) : ""));
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return events;
}

inline bool logged(const std::string& line) {
  const auto events = loggedEvents();
  return std::find(events.begin(), events.end(), line) != events.end();
}

}  // namespace vessora
