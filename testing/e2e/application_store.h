#pragma once

#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace vessora::testing {

// The application's store under the world's data home, as a test reads it
// from outside.
std::string applicationStorePath();

// Opens the store as any client of it would: read-write and never creating
// it, so that a journal a killed run left is recovered first. A read-only
// connection refuses such a store until the application opens it again.
// Null when there is no store or it cannot be opened; closed with
// sqlite3_close. `path` is where the test finds the store.
sqlite3* openApplicationStore(const std::string& path = applicationStorePath());

// Each row `query` gives, as its columns (a NULL as empty text); none when
// there is no store or the query could not be run.
std::optional<std::vector<std::vector<std::string>>> readApplicationStore(
    const std::string& query, const std::string& path = applicationStorePath());

}  // namespace vessora::testing
