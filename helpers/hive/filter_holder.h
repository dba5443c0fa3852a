#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "helpers/hive/caller_file.h"
#include "helpers/hive/open_vpn_record.h"
#include "platform/base/thread_annotations.h"

namespace vessora::hive {

// The admitted application process that last put the packet filter on or
// its rules in place, and its user.
struct FilterHolderNote {
  uid_t user = 0;
  ProcessStart process;

  bool operator==(const FilterHolderNote&) const = default;
};

// The note of the packet filter's holder, kept where a hive started after
// this one was killed finds it. The filter outlives every hive and every
// application; only this note, which no caller writes, tells a new hive
// whose quit may lift it.
class FilterHolder {
 public:
  // `file` lies directly in a folder that only root can change.
  explicit FilterHolder(std::filesystem::path file) : file_(std::move(file)) {}

  // Notes `pid` of `user` as the holder; false when it already ended or
  // the note cannot be written.
  bool note(uid_t user, pid_t pid);
  // No one holds the filter any more: it was switched off.
  void forget();
  // The holder noted, read without following a link; none when there is no
  // note only root could have written.
  std::optional<FilterHolderNote> read() const;

 private:
  std::filesystem::path file_;
  // Connections' requests run on their own queues.
  Mutex mutex_;
  std::optional<FilterHolderNote> written_ VESSORA_GUARDED_BY(mutex_);
};

// Whether `holder` quit on purpose: its user's own folder holds the mark
// of a quit naming that very process. The mark is read as that user, so a
// file another user put there, or a link to one, is no mark.
bool quitOnPurpose(const FilterHolderNote& holder, const CallerFolders& folders);

}  // namespace vessora::hive
