/*
 * Builds, from the deployment's settings, the one way to install helpers and the parts that
 * HiveCheckFlow runs on. The bundle's installer program serves twice, in the installer itself and
 * in the command that asks for authorization, and both end up in one JobBlessing.
 */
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

std::shared_ptr<HelperBlessing> makeHelperBlessing(const HelperLinkSettings& settings, CometLogger* logger) {
  // pkexec runs the bundle's installer as root; where the helpers go is
  // the bundle's to say, not ours.
  const std::string program = (system::Bundle::main()->bundlePath() / system::kInstallerProgram).string();
  auto installer = std::make_shared<system::PrivilegedInstaller>(settings.authorizationPrompt, program);
  auto prompt = settings.authorizationPrompt;
  // The authorization command is the configured prompt followed by the installer's path and the
  // word authorize. With the default prompt that is /usr/bin/pkexec, the path, authorize.
  prompt.insert(prompt.end(), {program, "authorize"});
  auto authorization = std::make_shared<SMJobLessAuthorization>(system::Authorizer(prompt));
  return std::make_shared<JobBlessing>(std::move(authorization), std::move(installer), logger);
}

HiveCheckFlow::Parts hiveCheckParts(std::function<std::shared_ptr<VessoraHiveClient>()> hiveClient,
                                    const HelperLinkSettings& settings, std::shared_ptr<HelperBlessing> blessing,
                                    CometLogger* logger) {
  // The factory copies the settings it needs, so it can run after `settings` is gone. The logger
  // stays a bare pointer and must outlive the parts.
  return {std::move(hiveClient),
          [socketRoot = settings.socketRoot, callTimeout = dispatch::seconds(settings.callTimeout),
           blessing = std::move(blessing), logger] {
            return VessoraUninstallerClient::make(
                {.socketRoot = socketRoot, .callTimeout = callTimeout, .blessing = blessing, .logger = logger});
          },
          logger};
}

}  // namespace vessora
