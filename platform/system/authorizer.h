#pragma once

#include <string>
#include <vector>

#include "platform/base/result.h"

namespace vessora::system {

enum class AuthorizationError {
  // The person asked dismissed the prompt.
  canceled,
  // The person asked is not an administrator, or said no.
  denied,
  // No prompt could be shown.
  unavailable,
};
std::string describe(AuthorizationError error);

// An administrator's consent to one right.
struct Authorization {
  std::string right;
};

// Asks for an administrator's consent by running a prompt program with the
// right as its last argument. The prompt answers with its exit status, in
// the codes of polkit's pkexec (0 granted, 126 dismissed, 127 refused), so
// where a polkit agent runs, pkexec running our installer program for the
// install action is a prompt.
class Authorizer {
 public:
  // The prompt program (an absolute path) and its leading arguments.
  explicit Authorizer(std::vector<std::string> prompt) : prompt_(std::move(prompt)) {}

  Result<Authorization> authorize(const std::string& right) const;

 private:
  std::vector<std::string> prompt_;
};

}  // namespace vessora::system
