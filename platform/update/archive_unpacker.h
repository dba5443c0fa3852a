#pragma once

#include <filesystem>
#include <string>

#include "platform/base/result.h"

namespace vessora::update {

class SealedArchive;

// Unpacks an update archive (any tar or zip form libarchive reads) into
// `destination`, which must exist and be empty. Every entry must lie inside
// the one top-level folder `bundleName` ("VessoraVPN.app"): no absolute
// paths, no "..", no links that lead out of it, nothing but folders, regular
// files and symbolic links. Set-id bits and group or world write bits are
// dropped. On failure whatever was written is removed.
Result<Void> unpackArchive(const SealedArchive& archive, const std::filesystem::path& destination,
                           const std::string& bundleName);

}  // namespace vessora::update
