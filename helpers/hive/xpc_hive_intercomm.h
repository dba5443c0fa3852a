#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include "helpers/daemon/helper_settings.h"

namespace vessora::ipc {
class Connection;
class Listener;
struct PeerCredentials;
}  // namespace vessora::ipc

namespace vessora::hive {
class FilterHolder;
class HiveFolder;
class IKEDaemons;
class OpenVPNRecord;
}  // namespace vessora::hive

namespace vessora {

struct HiveEnvironment;

// Owns the hive's listener and makes one exported object per connection.
class XPCHiveIntercomm {
 public:
  // The daemon's one instance.
  static std::shared_ptr<XPCHiveIntercomm> shared;

  XPCHiveIntercomm(helpers::HelperSettings settings, std::function<void(const std::string&)> log);
  ~XPCHiveIntercomm();

  // Makes the hive's own folder, starts ending in the background the
  // OpenVPN and the IKE daemons a killed predecessor left running (a
  // tunnel's start waits for that, the hive's readiness does not), lifts the
  // packet filter of an application that quit while no hive could, and
  // listens on the hive's service; false when the folder or the listener
  // cannot be made.
  bool start();
  bool shouldAcceptNewConnection(const std::shared_ptr<ipc::Connection>& connection);

  std::shared_ptr<ipc::Listener> listener;

 private:
  HiveEnvironment environmentFor(const ipc::PeerCredentials& peer) const;
  // The one OpenVPN program of the installation.
  std::filesystem::path openVPNProgram() const;
  void liftAfterAQuit();

  helpers::HelperSettings settings_;
  std::function<void(const std::string&)> log_;
  std::shared_ptr<const hive::HiveFolder> folder_;
  std::shared_ptr<hive::OpenVPNRecord> openVPNRecord_;
  std::shared_ptr<hive::FilterHolder> filterHolder_;
  std::shared_ptr<hive::IKEDaemons> ikeDaemons_;
  // Last, so that it is gone first: the last holder of it waits for the
  // sweep to end.
  std::shared_future<void> leftoversEnded_;
};

}  // namespace vessora
