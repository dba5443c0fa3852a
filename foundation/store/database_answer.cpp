#include "foundation/store/database_answer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "foundation/store/application_model.h"
#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/log_record.h"
#include "foundation/store/store_reserve.h"
#include "foundation/support/launch_values.h"
#include "platform/base/diagnostics.h"
#include "platform/dispatch/queue.h"
#include "platform/store/error.h"
#include "platform/system/bundle.h"
#include "platform/system/user_directories.h"

namespace vessora {
namespace {

namespace fs = std::filesystem;

bool isDamaged(const Error& error) {
  const auto* failure = error.as<CoreDataError>();
  return failure != nullptr && failure->cause &&
         failure->cause->is(store::StoreError{store::StoreError::Kind::corrupt, {}});
}

// Moves the file, and any journal SQLite left beside it, to the first free
// "<name>.damaged", "<name>.damaged.1", ... so a fresh store never meets the
// old journal.
void keepAside(const fs::path& file) {
  fs::path aside = file.string() + ".damaged";
  std::error_code ignored;
  for (int n = 1; fs::exists(aside, ignored); ++n) aside = file.string() + ".damaged." + std::to_string(n);
  std::error_code error;
  fs::rename(file, aside, error);
  if (error) {
    diagnostics::report(diagnostics::Level::error, "store", "Unable to move the damaged store aside: " + error.message());
    return;
  }
  diagnostics::report(diagnostics::Level::warning, "store", "The damaged store was kept as " + aside.string());
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const fs::path side = file.string() + suffix;
    if (fs::exists(side, ignored)) fs::rename(side, aside.string() + suffix, ignored);
  }
}

void trimLog(CoreDataCoordinator& coordinator) {
  auto child = coordinator.newChildContext();
  auto request = LogRecord::fetchRequest();
  request.sortDescriptors = {{"date", false}};
  auto records = child->fetch(request);
  if (!records || records->size() <= DatabaseAnswer::keptLogRecords) return;
  for (std::size_t i = records->size(); i-- > DatabaseAnswer::keptLogRecords;) child->deleteObject((*records)[i]);
  // Waiting for the child lets the coordinator's save carry the deletions to
  // the file now rather than with some later save.
  child->performAndWait([&] { saveOrPrintError(*child); });
  coordinator.save();
}

}  // namespace

std::optional<fs::path> DatabaseAnswer::storeURL(const fs::path& applicationSupport, const std::string& bundleName) {
  const fs::path folder = applicationSupport / bundleName;
  if (!system::createDirectories(folder)) return std::nullopt;
  fs::path file = folder / "vsett.sql";
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 && errno == EISDIR) {
    // A folder where the store belongs would fail every launch: it goes
    // aside like a damaged store, and a fresh store takes its place.
    keepAside(file);
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  }
  if (fd < 0) return std::nullopt;
  ::close(fd);
  return file;
}

std::optional<fs::path> DatabaseAnswer::storeURL() {
  auto support = system::userDirectory(system::UserDirectory::applicationSupport);
  if (!support) return std::nullopt;
  return storeURL(*support, bundleName());
}

std::shared_ptr<CoreDataCoordinator> DatabaseAnswer::makeCoordinator(const std::optional<fs::path>& storeURL) {
  if (!storeURL) return nullptr;
  std::optional<Error> failure;
  const auto heard = [&](const auto& outcome) {
    if (!outcome) failure = outcome.error();
  };
  // The bundle's model file; a program outside a bundle has the build's copy.
  const bool bundled = fs::is_regular_file(system::Bundle::main()->resourcesPath() /
                                           (std::string(kApplicationModelName) + ".momd"));
  auto coordinator = bundled ? CoreDataCoordinator::create(kApplicationModelName, nullptr, *storeURL, false, heard)
                             : CoreDataCoordinator::create(applicationModel(), *storeURL, false, heard);
  if (!coordinator) return nullptr;
  if (failure) {
    diagnostics::report(diagnostics::Level::error, "store", "Unable to open the store: " + failure->description());
    if (isDamaged(*failure)) keepAside(*storeURL);
    return nullptr;
  }
  trimLog(*coordinator);
  coordinator->boundHeldBack(std::string(LogRecord::entityName), heldBackLogRecords);
  (void)StoreReserve::make(*storeURL);
  return coordinator;
}

CoreDataCoordinator::LastSave DatabaseAnswer::saveBeforeExit(CoreDataCoordinator& coordinator,
                                                             const fs::path& storeURL) {
  const auto last = coordinator.saveWhatFits([&] { return StoreReserve::release(storeURL); });
  if (last.saved && last.dropped == 0) return last;
  std::string text = last.saved ? "The disk was full: the settings and the newest " + std::to_string(last.kept) +
                                       " log records were saved, the " + std::to_string(last.dropped) +
                                       " oldest were dropped"
                                 : "The disk was full: nothing could be saved, " + std::to_string(last.dropped) +
                                       " log records and any unsaved settings were lost";
  diagnostics::writeToStandardError("store", text);
  return last;
}

std::shared_ptr<CoreDataCoordinator> DatabaseAnswer::shared() {
  static const std::optional<fs::path> url = storeURL();
  static const std::shared_ptr<CoreDataCoordinator>* instance = [] {
    auto* made = new std::shared_ptr<CoreDataCoordinator>(makeCoordinator(url));
    // The store outlives the process's end, so its last save is made here.
    // Only from the main thread: the save waits for the main queue.
    if (*made) {
      std::atexit([] {
        if (dispatch::Queue::main().isCurrent()) (void)saveBeforeExit(**instance, *url);
      });
    }
    return made;
  }();
  return *instance;
}

}  // namespace vessora
