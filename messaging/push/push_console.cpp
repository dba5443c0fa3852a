#include "messaging/push/push_console.h"

#include <cstdio>
#include <string>

#include "platform/base/thread_annotations.h"

namespace vessora::push_console {

namespace {

// Also keeps lines whole when several threads print.
struct PrinterSlot {
  Mutex mutex;
  Printer printer VESSORA_GUARDED_BY(mutex);
};

PrinterSlot& printerSlot() {
  static auto* slot = new PrinterSlot;
  return *slot;
}

}  // namespace

void print(std::string_view line) {
  MutexLock lock(printerSlot().mutex);
  if (auto& printer = printerSlot().printer) return printer(line);
  // Buffered: a burst of frames costs no system call per line.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void setPrinter(Printer printer) {
  MutexLock lock(printerSlot().mutex);
  printerSlot().printer = std::move(printer);
}

}  // namespace vessora::push_console
