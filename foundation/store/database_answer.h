#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "foundation/store/core_data_coordinator.h"

namespace vessora {

// The application's one store: "vsett.sql" in the application-support
// folder named after the bundle, holding settings, log and notification
// records.
class DatabaseAnswer {
 public:
  // Opened and trimmed on first read, once per process; null when the store
  // cannot be set up. Every user checks.
  static std::shared_ptr<CoreDataCoordinator> shared();

  // The store file in `<applicationSupport>/<bundleName>/`, with the folder
  // and an empty owner-only file made as needed; absent when they cannot be.
  static std::optional<std::filesystem::path> storeURL(const std::filesystem::path& applicationSupport,
                                                       const std::string& bundleName);
  // The same for this user and this bundle.
  static std::optional<std::filesystem::path> storeURL();

  // Opens the store and keeps the newest 100 log records. Null without a
  // location or when the file cannot be opened as a store; a damaged file is
  // renamed aside (never deleted) so the next launch starts a fresh one.
  // While the disk is full the store holds back at most the newest
  // `heldBackLogRecords` log records, and it sets room aside for the last
  // save of the run (see `saveBeforeExit`).
  static std::shared_ptr<CoreDataCoordinator> makeCoordinator(const std::optional<std::filesystem::path>& storeURL);

  // The last save of a run into `storeURL`: on a full disk it gives the
  // room set aside back to the disk, then keeps what fits, the settings and
  // notices first and the newest log records after them. What it could not
  // keep is said on standard error, since no log can take it any more.
  static CoreDataCoordinator::LastSave saveBeforeExit(CoreDataCoordinator& coordinator,
                                                      const std::filesystem::path& storeURL);

  static constexpr std::size_t keptLogRecords = 100;
  static constexpr std::size_t heldBackLogRecords = 500;
};

}  // namespace vessora
