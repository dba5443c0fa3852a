/*
 * Carries the console client's messages across a connection. A helper calls `ConsoleClientProxy`,
 * which forwards each call to its `RemoteCaller` under a selector; the application wraps its real
 * client with `exportConsoleClient`. Both sides and the interface description rest on the same
 * selector constants, so a new message needs a constant, a table entry and an override.
 */
#include "intercomm/intercomm_console_client_type.h"
#include "intercomm/intercomm_link.h"
#include "intercomm/remote_method.h"

namespace vessora::intercomm {
namespace {

// Each colon marks one argument, the completion last: `errorWithMessage:errNo:completion:` has
// three, for the text, the number and the callback.
constexpr const char* kLog = "logWithMessage:completion:";
constexpr const char* kConsole = "consoleWithMessage:completion:";
constexpr const char* kError = "errorWithMessage:errNo:completion:";
constexpr const char* kIKEv2Status = "ikev2StatusWithStatus:reason:completion:";
constexpr const char* kOpenVPNEnded = "openVPNEndedWithStatus:completion:";

// The table is built on the first call, once even if several threads arrive together, and later
// calls share it.
const auto& methods() {
  using C = IntercommConsoleClientType;
  // Never destroyed: connection threads may still read it while the
  // process exits.
  static const auto& table = *new auto(std::make_tuple(RemoteMethod<&C::logWithMessage>{kLog},
                                            RemoteMethod<&C::consoleWithMessage>{kConsole},
                                            RemoteMethod<&C::errorWithMessage>{kError},
                                            RemoteMethod<&C::ikev2StatusWithStatus>{kIKEv2Status},
                                            RemoteMethod<&C::openVPNEndedWithStatus>{kOpenVPNEnded}));
  return table;
}

class ConsoleClientProxy final : public IntercommConsoleClientType {
 public:
  explicit ConsoleClientProxy(RemoteCaller caller) : caller_(std::move(caller)) {}

  void logWithMessage(std::string message, std::function<void()> completion) override {
    // The completion is passed ahead of the message here, although the selector puts it last; the
    // remaining arguments must follow the selector's order.
    caller_.call(kLog, std::move(completion), message);
  }
  void consoleWithMessage(std::string message, std::function<void()> completion) override {
    caller_.call(kConsole, std::move(completion), message);
  }
  void errorWithMessage(std::string message, std::int64_t errNo, std::function<void()> completion) override {
    caller_.call(kError, std::move(completion), message, errNo);
  }
  void ikev2StatusWithStatus(std::int64_t status, std::int64_t reason, std::function<void()> completion) override {
    // Both values are plain 64-bit integers, so swapping them would still compile.
    caller_.call(kIKEv2Status, std::move(completion), status, reason);
  }
  void openVPNEndedWithStatus(std::int64_t status, std::function<void()> completion) override {
    caller_.call(kOpenVPNEnded, std::move(completion), status);
  }

 private:
  RemoteCaller caller_;
};

}  // namespace

ipc::Interface consoleClientInterface() { return describeInterface("IntercommConsoleClientType", methods()); }

std::shared_ptr<ipc::ExportedObject> exportConsoleClient(std::shared_ptr<IntercommConsoleClientType> client) {
  return makeExporter(std::move(client), methods());
}

// The proxy takes over the caller's reference to the connection and the error handler, through its
// `RemoteCaller`.
std::shared_ptr<IntercommConsoleClientType> consoleClientProxy(std::shared_ptr<ipc::Connection> connection,
                                                               ProxyErrorHandler onError) {
  return std::make_shared<ConsoleClientProxy>(RemoteCaller(std::move(connection), std::move(onError)));
}

}  // namespace vessora::intercomm
