/*
 * Writes this process's id and start time to a fresh file in the private caches folder and renames
 * it to the fixed mark name, which taking the mark back deletes.
 */
#include "vpn/kill_switch/quit_mark.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "foundation/support/scratch_files.h"
#include "intercomm/quit_mark.h"
#include "platform/base/process_start.h"

namespace vessora {

namespace {

std::optional<std::filesystem::path> markFile() {
  const auto folder = privateCachesFolder();
  if (!folder) return std::nullopt;
  return *folder / intercomm::kQuitMarkName;
}

}  // namespace

bool leaveQuitMark() {
  const auto file = markFile();
  // Process ids are reused, so the start time is what ties the mark to this run.
  const auto started = processStartTime(::getpid());
  const auto fresh = uniqueCachesFileURL("quit-new-");
  if (!file || !started || !fresh) return false;
  const auto text = intercomm::quitMarkText({::getpid(), *started});
  // Whole or not at all: a hive that starts meanwhile reads no half mark.
  std::error_code error;
  if (!createScratchFile(*fresh, text).isSuccess()) return false;
  std::filesystem::rename(*fresh, *file, error);
  // A failed rename would otherwise leave the fresh file under a name takeBackQuitMark does not
  // look for.
  if (error) removeIfExists(*fresh);
  return !error;
}

void takeBackQuitMark() {
  if (const auto file = markFile()) removeIfExists(*file);
}

}  // namespace vessora
