/*
 * Ties the one-method uninstaller protocol to the IPC layer in both directions. The method table
 * feeds the interface description and the exporter, while UninstallerProxy sends the same selector
 * through RemoteCaller.
 */
#include "intercomm/intercomm_link.h"
#include "intercomm/intercomm_uninstaller_type.h"
#include "intercomm/remote_method.h"

namespace vessora::intercomm {
namespace {

// Shared by the table and the proxy, so the selector sent is the one the exporter looks up.
constexpr const char* kUninstall = "uninstallWithCompletion:";

const auto& methods() {
  // Never destroyed: connection threads may still read it while the
  // process exits.
  static const auto& table =
      *new auto(std::make_tuple(RemoteMethod<&IntercommUninstallerType::uninstallWithCompletion>{kUninstall}));
  return table;
}

class UninstallerProxy final : public IntercommUninstallerType {
 public:
  explicit UninstallerProxy(RemoteCaller caller) : caller_(std::move(caller)) {}

  void uninstallWithCompletion(std::function<void()> completion) override {
    // No arguments travel. The completion runs when a reply arrives; on a failed call only the
    // error handler given to uninstallerProxy runs.
    caller_.call(kUninstall, std::move(completion));
  }

 private:
  RemoteCaller caller_;
};

}  // namespace

ipc::Interface uninstallerInterface() { return describeInterface("IntercommUninstallerType", methods()); }

std::shared_ptr<ipc::ExportedObject> exportUninstaller(std::shared_ptr<IntercommUninstallerType> uninstaller) {
  return makeExporter(std::move(uninstaller), methods());
}

std::shared_ptr<IntercommUninstallerType> uninstallerProxy(std::shared_ptr<ipc::Connection> connection,
                                                           ProxyErrorHandler onError) {
  return std::make_shared<UninstallerProxy>(RemoteCaller(std::move(connection), std::move(onError)));
}

}  // namespace vessora::intercomm
