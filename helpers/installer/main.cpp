/*
 * Entry point of the privileged installer: it routes diagnostics to standard error, works out who
 * called and from which program, and leaves the command itself and the exit status to
 * `runInstallerCommand`.
 */
#include <cstdlib>
#include <filesystem>

#include "helpers/installer/installer_command.h"
#include "platform/base/diagnostics.h"
#include "platform/base/printable_text.h"

int main(int argc, char** argv) {
  using namespace vessora;
  diagnostics::setSink([](diagnostics::Level, std::string_view subsystem, std::string_view text) {
    writeLogLine(stderr, std::string(subsystem) + ": " + std::string(text));
  });
  installer::Caller caller;
  std::error_code error;
  // With an error code passed, a failed lookup leaves the path empty instead of throwing.
  caller.program = std::filesystem::canonical("/proc/self/exe", error);
  if (const char* user = std::getenv("PKEXEC_UID")) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(user, &end, 10);
    // An unreadable one is no one: only root is then allowed.
    caller.pkexecUser = (end != user && *end == '\0') ? static_cast<uid_t>(value) : 0;
  }
  return installer::runInstallerCommand({argv + 1, argv + argc}, caller);
}
