/*
 * Runs an installer through a prompt program, with the sealed archive as its standard input, and
 * turns the exit status into a result. needsPrivilegedUpdate tells from ownership and write access
 * whether a bundle calls for this route, and install then takes it. Neither changes the bundle in
 * this process.
 */
#include "platform/update/privileged_update.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/system/authorizer.h"
#include "platform/system/command_runner.h"
#include "platform/update/sealed_archive.h"
#include "platform/update/update_error.h"

namespace vessora::update {

Result<Void> PrivilegedUpdate::install(const SealedArchive& archive, const std::string& signature,
                                       const std::string& build) const {
  if (prompt_.empty() || ::access(prompt_.front().c_str(), X_OK) != 0) return system::AuthorizationError::unavailable;
  std::vector<std::string> arguments(prompt_.begin() + 1, prompt_.end());
  arguments.insert(arguments.end(), {installer_.string(), "update", "--build", build, "--signature", signature});
  // The sealed copy is the installer's standard input: root reads the very
  // bytes this process checked, and no one can change them any more.
  const auto answer = system::runCommandWithInput(prompt_.front(), arguments, archive.descriptor());
  if (!answer.status) return system::AuthorizationError::unavailable;
  // pkexec itself ends with 126 when the dialog is dismissed and with 127 when authorization is
  // not obtained, so these two are sorted out before other statuses count as the installer's own
  // failure.
  if (*answer.status == 126) return system::AuthorizationError::canceled;
  if (*answer.status == 127) return system::AuthorizationError::denied;
  if (*answer.status != 0) {
    return UpdateError{UpdateError::Kind::installFailed, answer.error.empty() ? "the installer failed" : answer.error};
  }
  return Void{};
}

bool needsPrivilegedUpdate(const std::filesystem::path& installedBundle) {
  struct stat status {};
  // lstat judges a link by its own owner, not its target's. A bundle that cannot be examined, such
  // as a missing one, gives false.
  if (::lstat(installedBundle.c_str(), &status) != 0) return false;
  return status.st_uid != ::geteuid() || ::access(installedBundle.parent_path().c_str(), W_OK) != 0;
}

}  // namespace vessora::update
