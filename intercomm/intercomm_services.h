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

// Codes in the hive's domain that both sides know. The OpenVPN and firewall
// ones are the hive's answers; the others stand for failing to get an answer,
// which the application raises in the same domain so one check covers both.
inline constexpr std::int64_t kHiveCommunicationError = 500;
inline constexpr std::int64_t kHiveNoClient = 501;
inline constexpr std::int64_t kHiveOpenVPNAlreadyConnected = 2000;
inline constexpr std::int64_t kHiveFilterStateUnknown = 5001;
inline constexpr std::int64_t kHiveFilterAlreadyEnabled = 5100;
inline constexpr std::int64_t kHiveFilterAlreadyDisabled = 5101;

}  // namespace vessora::intercomm
