#include <utility>

#include "helpers/daemon/helper_daemon.h"
#include "helpers/uninstaller/xpc_uninstaller_intercomm.h"
#include "intercomm/intercomm_services.h"

int main(int argc, char** argv) {
  using namespace vessora;
  return helpers::runHelper(
      argc, argv, std::string(intercomm::kUninstallerServiceName),
      [](const helpers::HelperSettings& settings) {
        XPCUninstallerIntercomm::shared = std::make_shared<XPCUninstallerIntercomm>(settings);
        return XPCUninstallerIntercomm::shared->start();
      },
      [] {
        // The accept thread is joined and the shared object gone before
        // `main` returns and static objects are destroyed.
        if (auto shared = std::exchange(XPCUninstallerIntercomm::shared, nullptr)) {
          helpers::stopListening(shared->listener);
        }
      });
}
