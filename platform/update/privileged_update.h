#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/result.h"

namespace vessora::update {

class SealedArchive;

// The application's side of updating a bundle installed root-owned, which
// the person's own processes cannot change: the prompt program (pkexec)
// runs the installed bundle's installer program as root, which reads the
// sealed archive from its standard input and checks it itself. Refusals of
// the prompt arrive as system::AuthorizationError, the installer's reasons
// as UpdateError.
class PrivilegedUpdate {
 public:
  // `prompt`: the prompt program (an absolute path) and its leading
  // arguments; `installer`: the installer program of the installed bundle.
  PrivilegedUpdate(std::vector<std::string> prompt, std::filesystem::path installer)
      : prompt_(std::move(prompt)), installer_(std::move(installer)) {}

  Result<Void> install(const SealedArchive& archive, const std::string& signature, const std::string& build) const;

 private:
  std::vector<std::string> prompt_;
  std::filesystem::path installer_;
};

// Whether the bundle is one only root may replace (its owner, or the owner
// of the folder it lies in, is root while this process is not, or it is
// installed root-owned): updates then go through PrivilegedUpdate.
bool needsPrivilegedUpdate(const std::filesystem::path& installedBundle);

}  // namespace vessora::update
