#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/dispatch/main_run_loop.h"
#include "platform/system/helper_versions.h"
#include "vpn/helper_link/vessora_hive_client.h"

namespace vessora::testing {

// The application's hive client for a hive installed from `program`, once its
// version check has passed (asked again until it does); none when it never
// did within `limit`.
inline std::shared_ptr<VessoraHiveClient> checkedHiveClient(const std::filesystem::path& socketRoot,
                                                            const std::string& program,
                                                            std::chrono::milliseconds limit) {
  const auto versions = system::readHelperVersions(program);
  if (!versions) return nullptr;
  auto client = VessoraHiveClient::make(
      {.socketRoot = socketRoot, .shortVersion = versions->shortVersion, .bundleVersion = versions->bundleVersion});
  const bool checked = dispatch::MainRunLoop::runUntil(
      [&] {
        if (client->state() == XPCClientState::connected) return true;
        if (client->state() != XPCClientState::initializing) client->checkVersion();
        return false;
      },
      limit);
  return checked ? client : nullptr;
}

}  // namespace vessora::testing
