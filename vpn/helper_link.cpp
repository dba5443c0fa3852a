/*
 * Wires the helper clients to the process's settings. One blessing, made on first use, joins the
 * authorization prompt to the installer, and the uninstaller client built for the hive check
 * installs through that same blessing.
 */
#include "vpn/helper_link.h"

#include <unistd.h>

#include "platform/system/bundle.h"
#include "platform/system/helper_installer.h"
#include "platform/system/service_supervisor.h"
#include "vpn/helper_link_settings.h"
#include "vpn/job_blessing.h"
#include "vpn/sm_job_less_authorization.h"
#include "vpn/vessora_hive_client.h"
#include "vpn/vessora_uninstaller_client.h"

namespace vessora {

std::shared_ptr<HelperBlessing> sharedHelperBlessing() {
  // A function-local static is initialized once even when threads race for it. If building it
  // throws, as `canonical` does when the path cannot be resolved, nothing is kept and the next
  // call tries again.
  static const std::shared_ptr<HelperBlessing> blessing = [] {
    const HelperLinkSettings& settings = HelperLinkSettings::shared();
    // The link under `/proc` is resolved to the real path of the running program, and the allowed
    // user is the real user id of this process.
    auto installer = std::make_shared<system::HelperInstaller>(
        system::HelperInstaller::Options{.bundle = system::Bundle::main()->bundlePath(),
                                         .systemRoot = settings.systemRoot,
                                         .socketRoot = settings.socketRoot,
                                         .application = std::filesystem::canonical("/proc/self/exe"),
                                         .allowedUser = ::getuid(),
                                         .allowedGroup = settings.allowedGroup},
        system::ServiceSupervisor::make());
    auto authorization = std::make_shared<SMJobLessAuthorization>(system::Authorizer(settings.authorizationPrompt));
    return std::make_shared<JobBlessing>(std::move(authorization), std::move(installer));
  }();
  return blessing;
}

HiveCheckFlow::Parts sharedHiveCheckParts() {
  // Both parts are functions, so no client is created until the flow asks for it.
  return {[] { return VessoraHiveClient::shared(); },
          [] {
            const HelperLinkSettings& settings = HelperLinkSettings::shared();
            // Uses the same socket root as the installer above, so client and helper agree on
            // where the socket lies.
            return VessoraUninstallerClient::make({.socketRoot = settings.socketRoot,
                                                   .callTimeout = dispatch::seconds(settings.callTimeout),
                                                   .blessing = sharedHelperBlessing()});
          }};
}

}  // namespace vessora
