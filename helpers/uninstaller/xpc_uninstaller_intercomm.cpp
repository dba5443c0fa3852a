/*
 * Listens for the application and gives each connection its own `UninstallerIntercomm`. `start`
 * opens the listener and routes new connections to `shouldAcceptNewConnection`, which sets up both
 * directions before letting messages flow.
 */
#include "helpers/uninstaller/xpc_uninstaller_intercomm.h"

#include "helpers/daemon/helper_daemon.h"
#include "helpers/uninstaller/uninstaller_intercomm.h"
#include "intercomm/intercomm_link.h"
#include "intercomm/intercomm_services.h"
#include "platform/ipc/connection.h"
#include "platform/ipc/listener.h"

namespace vessora {

std::shared_ptr<XPCUninstallerIntercomm> XPCUninstallerIntercomm::shared;

XPCUninstallerIntercomm::~XPCUninstallerIntercomm() {
  // The delegate holds a bare `this`, so the listener is shut down before the members go; it is
  // null when `start` failed or never ran.
  if (listener) listener->invalidate();
}

bool XPCUninstallerIntercomm::start() {
  auto made = helpers::listenForApplication(std::string(intercomm::kUninstallerServiceName), settings_);
  if (!made) return false;
  listener = *made;
  // Set before `resume`, so that the first connection already finds it.
  listener->setDelegate([this](const std::shared_ptr<ipc::Connection>& c) { return shouldAcceptNewConnection(c); });
  listener->resume();
  return true;
}

bool XPCUninstallerIntercomm::shouldAcceptNewConnection(const std::shared_ptr<ipc::Connection>& connection) {
  connection->setInterruptionHandler([] {});
  connection->setInvalidationHandler([] {});
  connection->setRemoteInterface(intercomm::consoleClientInterface());
  auto uninstaller = std::make_shared<UninstallerIntercomm>(settings_.tools, helpers::InstalledHelpers::of(settings_));
  connection->setExportedInterface(intercomm::uninstallerInterface());
  connection->setExportedObject(intercomm::exportUninstaller(uninstaller));
  uninstaller->client = intercomm::consoleClientProxy(connection, {});
  // Comes last: interfaces, exported object and client must be in place before a request arrives.
  connection->resume();
  return true;
}

}  // namespace vessora
