#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ipc/value.h"

namespace vessora::intercomm {

// Service names are also the helpers' launchd labels and bundle identifiers.
inline constexpr std::string_view kHiveServiceName = "io.vessora.main.hive";
inline constexpr std::string_view kUninstallerServiceName = "io.vessora.main.uninstaller";
// The connection option both clients use: the helpers run as root.
inline constexpr std::uint64_t kPrivilegedConnectionOption = 4096;

inline constexpr std::string_view kHiveErrorDomain = "io.vessora.main.hive.error";

// Errors the hive replies with carry only this domain and a code.
inline ipc::RemoteError hiveError(std::int64_t code) { return {std::string(kHiveErrorDomain), code}; }

}  // namespace vessora::intercomm
