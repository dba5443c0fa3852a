#pragma once

#include <filesystem>
#include <string>

namespace vessora::telemetry {

// What a crash report carries besides what the crash itself tells, prepared
// while allocating is still allowed.
struct CrashHandlerSetup {
  std::filesystem::path folder;
  std::string eventId;
  // A JSON object of the event's fixed members.
  std::string fields;
  // Written to standard error once the report is kept; may be empty.
  std::string diagnostic;
};

// While installed, a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT)
// in any thread writes one fatal event into `folder` in the queue's format
// (0600, named as `writeEventFileName` names it), with the signal, the time
// and the return addresses on the stack. Then the signal goes on to the
// disposition found at installation, so the process still dies of it (and a
// sanitizer or a core dump still sees it). The handler runs on an alternate
// stack, set up for the calling thread unless it has one, so a stack
// overflow is reported too. Replaces an earlier installation.
void installCrashHandler(CrashHandlerSetup setup);
// Puts back the dispositions found at installation.
void removeCrashHandler();

}  // namespace vessora::telemetry
