// Saves settings into a store whose disk is full, with the log's store sink
// attached, then frees the disk and saves again; then fills it once more
// and makes the last save of a run:
//   full_store_probe <folder>
// It mounts a small tmpfs on <folder> in a mount namespace of its own, so it
// needs root and leaves the machine's mounts alone. The exit status is 0
// once the failure has been told in the log and the log has reached the file
// after the disk had room again, and the last save on the full disk kept
// the settings and the log held back; otherwise the number of the step that
// failed. A save that hangs is ended by the alarm.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "foundation/logging/comet_logger.h"
#include "foundation/logging/event_logger.h"
#include "foundation/store/core_data_coordinator.h"
#include "foundation/store/database_answer.h"
#include "foundation/store/log_record.h"
#include "foundation/store/settings.h"
#include "foundation/store/store_reserve.h"
#include "foundation/store/user_settings.h"
#include "platform/dispatch/main_run_loop.h"

namespace {

using namespace vessora;

// Fills the disk to its last page with a file of its own.
void fill(const std::filesystem::path& file) {
  std::ofstream filler(file, std::ios::binary);
  const std::string block(4096, 'x');
  while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
  }
}

int labelled(CoreDataCoordinator& store, const std::string& label) {
  auto records = store.mainContext().fetch<LogRecord>(LogRecord::fetchRequest());
  if (!records) return 0;
  int count = 0;
  for (const auto& record : *records) count += record->label() == label;
  return count;
}

int failuresLogged(CoreDataCoordinator& store) {
  auto records = store.mainContext().fetch<LogRecord>(LogRecord::fetchRequest());
  if (!records) return 0;
  int count = 0;
  for (const auto& record : *records) {
    if (record->payload().find("Unable to Save Changes") != std::string::npos) ++count;
  }
  return count;
}

// The first run: a save on the full disk fails and is told, and reaches
// the file once there is room. Returns the step that failed, else 0. The
// application has one store over the file, so this one goes, with all that
// holds it, before the file is opened again: left alive, its log sink would
// write the next run's records into the file as well.
int failThenRecover(const std::filesystem::path& folder, bool& docked) {
  auto store = DatabaseAnswer::makeCoordinator(folder / "vsett.sql");
  if (!store) return 3;
  UserSettings settings(store);
  if (!settings.settings()) return 4;
  CometLogger::shared().append({std::make_shared<EventLogger>(store, "PROBE")});

  fill(folder / "filler");
  // A change of the window style, saved on the main thread and waited for,
  // as the application's start does it.
  docked = settings.settings()->isDocked();
  settings.setDocked(!docked);
  if (!dispatch::MainRunLoop::runUntil([&] { return failuresLogged(*store) > 0; }, std::chrono::seconds(10))) return 5;
  // More changes while full: each returns, and the failure is not told again.
  settings.setDocked(docked);
  settings.setDocked(!docked);
  dispatch::MainRunLoop::runUntil([] { return false; }, std::chrono::milliseconds(300));

  std::filesystem::remove(folder / "filler");
  settings.setDocked(docked);
  if (!settings.save()) return 6;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path folder(argv[1]);
  if (::unshare(CLONE_NEWNS) != 0) return 10;
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 11;
  // Room for the store, its log and the room it sets aside.
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4m,mode=0700") != 0) return 12;
  ::alarm(30);

  bool docked = false;
  if (const int failed = failThenRecover(folder, docked)) return failed;

  {
    auto reopened = DatabaseAnswer::makeCoordinator(folder / "vsett.sql");
    if (!reopened) return 7;
    if (failuresLogged(*reopened) != 1) return 8;
    UserSettings again(reopened);
    if (!again.settings() || again.settings()->isDocked() != docked) return 9;

    // Full again at the end of a run: a settings change and log records
    // are held back, and the last save keeps them in the room set aside.
    if (!std::filesystem::exists(StoreReserve::fileFor(folder / "vsett.sql"))) return 13;
    CometLogger::shared().append({std::make_shared<EventLogger>(reopened, "PROBE")});
    fill(folder / "filler");
    again.setDocked(!docked);
    for (int i = 0; i < 5; ++i) CometLogger::shared().event("last words", {}, std::nullopt);
    const auto last = DatabaseAnswer::saveBeforeExit(*reopened, folder / "vsett.sql");
    if (!last.saved || last.kept < 5 || last.dropped != 0) return 14;
  }
  std::filesystem::remove(folder / "filler");
  auto last = DatabaseAnswer::makeCoordinator(folder / "vsett.sql");
  if (!last || labelled(*last, "last words") != 5) return 15;
  UserSettings kept(last);
  if (!kept.settings() || kept.settings()->isDocked() == docked) return 16;
  return 0;
}
