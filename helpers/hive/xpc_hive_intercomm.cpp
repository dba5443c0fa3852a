#include "helpers/hive/xpc_hive_intercomm.h"

#include "helpers/daemon/helper_daemon.h"
#include "helpers/hive/hive_environment.h"
#include "helpers/hive/hive_info.h"
#include "helpers/hive/hive_intercomm.h"
#include "intercomm/intercomm_link.h"
#include "intercomm/intercomm_services.h"
#include "platform/ipc/connection.h"
#include "platform/ipc/listener.h"

namespace vessora {

std::shared_ptr<XPCHiveIntercomm> XPCHiveIntercomm::shared;

XPCHiveIntercomm::XPCHiveIntercomm(helpers::HelperSettings settings, std::function<void(const std::string&)> log)
    : settings_(std::move(settings)), log_(std::move(log)) {}

XPCHiveIntercomm::~XPCHiveIntercomm() {
  if (listener) listener->invalidate();
}

bool XPCHiveIntercomm::start() {
  auto made = helpers::listenForApplication(std::string(intercomm::kHiveServiceName), settings_);
  if (!made) return false;
  listener = *made;
  listener->setDelegate([this](const std::shared_ptr<ipc::Connection>& c) { return shouldAcceptNewConnection(c); });
  listener->resume();
  return true;
}

HiveEnvironment XPCHiveIntercomm::environmentFor(const ipc::PeerCredentials& peer) const {
  HiveEnvironment environment;
  environment.tools = settings_.tools;
  // The peer passed the listener's check, so its program is the installed
  // application; a program in <bundle>/Contents/MacOS/ names its bundle.
  const auto folder = peer.executable.parent_path();
  if (folder.filename() == "MacOS") environment.applicationContents = folder.parent_path();
  environment.openVPNProgram = settings_.openVPNProgram;
  environment.rulesFolders = settings_.rulesFoldersFor(peer.uid);
  environment.temporaryFolder = settings_.temporaryFolder;
  environment.systemVersion = settings_.systemVersion;
  environment.infoPlist = hive::infoPlist();
  environment.log = log_;
  return environment;
}

bool XPCHiveIntercomm::shouldAcceptNewConnection(const std::shared_ptr<ipc::Connection>& connection) {
  auto peer = connection->peer();
  if (!peer) return false;
  connection->setInterruptionHandler([] {});
  connection->setInvalidationHandler([] {});
  connection->setRemoteInterface(intercomm::consoleClientInterface());
  auto hive = std::make_shared<HiveIntercomm>(environmentFor(*peer));
  connection->setExportedInterface(intercomm::hiveInterface());
  connection->setExportedObject(intercomm::exportHive(hive));
  // The console proxy is in place before the first request can arrive.
  hive->setClient(intercomm::consoleClientProxy(connection, {}));
  connection->resume();
  return true;
}

}  // namespace vessora
