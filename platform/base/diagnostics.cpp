#include "platform/base/diagnostics.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/base/thread_annotations.h"

namespace vessora::diagnostics {

namespace {

struct SinkSlot {
  Mutex mutex;
  std::shared_ptr<const Sink> sink VESSORA_GUARDED_BY(mutex);
};

SinkSlot& sinkSlot() {
  static auto* slot = new SinkSlot;  // outlives every thread that may still report at exit
  return *slot;
}

// Set while this thread runs the sink.
thread_local bool tSinkRunning = false;

}  // namespace

void writeToStandardError(std::string_view subsystem, std::string_view text) {
  std::string line;
  line.reserve(subsystem.size() + text.size() + 3);
  line.append(subsystem).append(": ").append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void report(Level level, std::string_view subsystem, std::string_view text) {
  std::shared_ptr<const Sink> sink;
  {
    MutexLock lock(sinkSlot().mutex);
    sink = sinkSlot().sink;
  }
  if (!sink || tSinkRunning) {
    // Standard error is unbuffered: a debug line per event of a busy peer
    // would cost a system call each, and nobody asked for them.
    if (level != Level::debug) writeToStandardError(subsystem, text);
    return;
  }
  tSinkRunning = true;
  (*sink)(level, subsystem, text);
  tSinkRunning = false;
}

void setSink(Sink sink) {
  auto replacement = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  MutexLock lock(sinkSlot().mutex);
  sinkSlot().sink = std::move(replacement);
}

}  // namespace vessora::diagnostics
