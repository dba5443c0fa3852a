#pragma once

#include <functional>
#include <memory>
#include <string>

#include "helpers/daemon/helper_settings.h"
#include "platform/base/result.h"

namespace vessora::ipc {
class Listener;
}

namespace vessora::helpers {

// A listener for `serviceName` that admits only the configured application.
Result<std::shared_ptr<ipc::Listener>> listenForApplication(const std::string& serviceName,
                                                            const HelperSettings& settings);

// The body of a helper's `main`: reads the settings, lets `start` set up the
// listener, announces readiness on standard output and runs the main run
// loop until SIGINT or SIGTERM.
int runHelper(int argc, char** argv, const std::string& serviceName,
              const std::function<bool(const HelperSettings&)>& start);

}  // namespace vessora::helpers
