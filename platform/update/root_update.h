#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/base/result.h"
#include "platform/update/installer.h"

namespace vessora::update {

// An update handed to root for a bundle installed root-owned: the archive
// as a descriptor of sealed memory, its signature and the build it says it
// is. Nothing else comes from the caller: the key is the installed bundle's.
struct HandedUpdate {
  std::filesystem::path installedBundle;
  int archive = -1;
  std::string signature;
  std::string build;
};

// Far above any release we publish.
inline constexpr std::uint64_t kMaximumHandedArchive = 1ull << 30;

// Root's side of an update: copies the handed archive into memory of its
// own, checks its signature against the public key in the "update" section
// of the installed bundle's own settings file (root's, like the bundle),
// unpacks it into a folder only root can reach beside the bundle, checks the
// bundle is this application in a build newer than the installed one, and
// exchanges the two in one step; the old bundle is then removed. The
// installed bundle, its settings and every folder above it must be
// root-controlled, so nothing another user can write lies between the
// check and the exchange. Runs as root, from our installer program only.
Result<Void> installHandedUpdate(const HandedUpdate& update, const std::function<void(InstallStep)>& onStep = {});

}  // namespace vessora::update
