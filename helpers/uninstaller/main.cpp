#include "helpers/daemon/helper_daemon.h"
#include "helpers/uninstaller/xpc_uninstaller_intercomm.h"
#include "intercomm/intercomm_services.h"

int main(int argc, char** argv) {
  using namespace vessora;
  return helpers::runHelper(argc, argv, std::string(intercomm::kUninstallerServiceName),
                            [](const helpers::HelperSettings& settings) {
                              XPCUninstallerIntercomm::shared = std::make_shared<XPCUninstallerIntercomm>(settings);
                              return XPCUninstallerIntercomm::shared->start();
                            });
}
