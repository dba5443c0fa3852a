#include "vpn/helper_link/helper_link.h"

#include <utility>

#include "platform/system/bundle.h"
#include "platform/system/helper_installer.h"
#include "platform/system/privileged_installer.h"
#include "vpn/helper_link/helper_link_settings.h"
#include "vpn/helper_link/job_blessing.h"
#include "vpn/helper_link/sm_job_less_authorization.h"
#include "vpn/helper_link/vessora_uninstaller_client.h"

namespace vessora {

std::shared_ptr<HelperBlessing> sharedHelperBlessing() {
  static const std::shared_ptr<HelperBlessing> blessing = [] {
    const HelperLinkSettings& settings = HelperLinkSettings::shared();
    // pkexec runs the bundle's installer as root; where the helpers go is
    // the bundle's to say, not ours.
    const std::string program = (system::Bundle::main()->bundlePath() / system::kInstallerProgram).string();
    auto installer = std::make_shared<system::PrivilegedInstaller>(settings.authorizationPrompt, program);
    auto prompt = settings.authorizationPrompt;
    prompt.insert(prompt.end(), {program, "authorize"});
    auto authorization = std::make_shared<SMJobLessAuthorization>(system::Authorizer(prompt));
    return std::make_shared<JobBlessing>(std::move(authorization), std::move(installer));
  }();
  return blessing;
}

HiveCheckFlow::Parts sharedHiveCheckParts(std::function<std::shared_ptr<VessoraHiveClient>()> hiveClient) {
  return {std::move(hiveClient),
          [] {
            const HelperLinkSettings& settings = HelperLinkSettings::shared();
            return VessoraUninstallerClient::make({.socketRoot = settings.socketRoot,
                                                   .callTimeout = dispatch::seconds(settings.callTimeout),
                                                   .blessing = sharedHelperBlessing()});
          }};
}

}  // namespace vessora
