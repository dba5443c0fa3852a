#pragma once

#include <functional>
#include <memory>

#include "platform/base/error.h"
#include "platform/ipc/interface.h"

namespace vessora::ipc {
class Connection;
class ExportedObject;
}  // namespace vessora::ipc

namespace vessora {
class IntercommConsoleClientType;
class IntercommHiveParts;
class IntercommHiveType;
class IntercommUninstallerType;
}  // namespace vessora

namespace vessora::intercomm {

// Called instead of a reply block when a call fails on the link
// (interrupted, invalidated, refused by the peer).
using ProxyErrorHandler = std::function<void(const Error&)>;

// For each protocol: the interface a connection checks its messages against,
// the exported object that serves incoming calls with an implementation, and
// a proxy that sends calls to the peer.
ipc::Interface hiveInterface();
std::shared_ptr<ipc::ExportedObject> exportHive(std::shared_ptr<IntercommHiveParts> hive);
std::shared_ptr<IntercommHiveType> hiveProxy(std::shared_ptr<ipc::Connection> connection, ProxyErrorHandler onError);

ipc::Interface consoleClientInterface();
std::shared_ptr<ipc::ExportedObject> exportConsoleClient(std::shared_ptr<IntercommConsoleClientType> client);
std::shared_ptr<IntercommConsoleClientType> consoleClientProxy(std::shared_ptr<ipc::Connection> connection,
                                                               ProxyErrorHandler onError);

ipc::Interface uninstallerInterface();
std::shared_ptr<ipc::ExportedObject> exportUninstaller(std::shared_ptr<IntercommUninstallerType> uninstaller);
std::shared_ptr<IntercommUninstallerType> uninstallerProxy(std::shared_ptr<ipc::Connection> connection,
                                                           ProxyErrorHandler onError);

}  // namespace vessora::intercomm
