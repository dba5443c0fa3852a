#pragma once

#include <memory>

#include "helpers/daemon/helper_settings.h"

namespace vessora::ipc {
class Connection;
class Listener;
}  // namespace vessora::ipc

namespace vessora {

// Owns the uninstaller's listener and makes one exported object per
// connection.
class XPCUninstallerIntercomm {
 public:
  static std::shared_ptr<XPCUninstallerIntercomm> shared;

  explicit XPCUninstallerIntercomm(helpers::HelperSettings settings) : settings_(std::move(settings)) {}
  ~XPCUninstallerIntercomm();

  bool start();
  bool shouldAcceptNewConnection(const std::shared_ptr<ipc::Connection>& connection);

  std::shared_ptr<ipc::Listener> listener;

 private:
  helpers::HelperSettings settings_;
};

}  // namespace vessora
