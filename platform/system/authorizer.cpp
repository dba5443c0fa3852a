/*
 * Runs the prompt program with the right appended and maps its exit status to consent or an error.
 */
#include "platform/system/authorizer.h"

#include "platform/system/command_runner.h"

namespace vessora::system {

std::string describe(AuthorizationError error) {
  switch (error) {
    case AuthorizationError::canceled: return "authorization canceled";
    case AuthorizationError::denied: return "authorization denied";
    case AuthorizationError::unavailable: return "no authorization prompt";
  }
  return "authorization failed";
}

Result<Authorization> Authorizer::authorize(const std::string& right) const {
  // The begin() + 1 and front() below need at least one element.
  if (prompt_.empty()) return AuthorizationError::unavailable;
  std::vector<std::string> arguments(prompt_.begin() + 1, prompt_.end());
  arguments.push_back(right);
  const CommandResult answer = runCommand(prompt_.front(), arguments);
  // Without an exit status there was no answer, as when the program cannot be started.
  if (!answer.status) return AuthorizationError::unavailable;
  switch (*answer.status) {
    case 0: return Authorization{right};
    case 126: return AuthorizationError::canceled;
    // Any other status refuses, 1 as well as 127; consent takes exactly 0.
    default: return AuthorizationError::denied;
  }
}

}  // namespace vessora::system
