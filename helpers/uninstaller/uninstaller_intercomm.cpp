/*
 * Answers an uninstall request by running the hive's removal to its end and only then calling the
 * completion.
 */
#include "helpers/uninstaller/uninstaller_intercomm.h"

#include "intercomm/intercomm_console_client_type.h"
#include "intercomm/intercomm_services.h"

namespace vessora {

void UninstallerIntercomm::uninstallWithCompletion(std::function<void()> completion) {
  helpers::removeInstalledHelper(tools_, intercomm::kHiveServiceName, installed_);
  completion();
}

}  // namespace vessora
