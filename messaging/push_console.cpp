#include "messaging/push_console.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace vessora::push_console {

namespace {

std::mutex& printerMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

Printer& currentPrinter() {
  static auto* printer = new Printer;
  return *printer;
}

}  // namespace

void print(std::string_view line) {
  std::lock_guard lock(printerMutex());
  if (auto& printer = currentPrinter()) return printer(line);
  // Buffered: a burst of frames costs no system call per line.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
}

void setPrinter(Printer printer) {
  std::lock_guard lock(printerMutex());
  currentPrinter() = std::move(printer);
}

}  // namespace vessora::push_console
