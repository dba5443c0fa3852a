#include "helpers/uninstaller/uninstaller_intercomm.h"

#include "helpers/daemon/helper_removal.h"
#include "intercomm/intercomm_console_client_type.h"
#include "intercomm/intercomm_services.h"

namespace vessora {

void UninstallerIntercomm::uninstallWithCompletion(std::function<void()> completion) {
  helpers::removeInstalledHelper(tools_, intercomm::kHiveServiceName, systemRoot_);
  completion();
}

}  // namespace vessora
