#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "helpers/daemon/helper_settings.h"
#include "platform/base/result.h"
#include "platform/ipc/peer.h"

namespace vessora::ipc {
class Listener;
}

namespace vessora::helpers {

// Why the settings do not say who may connect (an unknown group name).
struct AdmissionError {
  std::string text;
  std::string description() const { return text; }
  bool operator==(const AdmissionError&) const = default;
};

// The group id of the settings' "allowedGroup"; none when it is not set.
Result<std::optional<gid_t>> allowedGroupId(const HelperSettings& settings);

// Who may talk to a helper: root, the "allowedUser" and the members of the
// "allowedGroup", each running the installed application (see
// ipc::PeerRequirement for the checks).
Result<ipc::PeerRequirement> applicationRequirement(const HelperSettings& settings);

// A listener for `serviceName` that admits only the configured application
// of the allowed users, in a socket folder checked by
// ipc::prepareSocketFolder; its socket is 0660 with the allowed group, or
// the allowed user's (root's without one) with mode 0600.
Result<std::shared_ptr<ipc::Listener>> listenForApplication(const std::string& serviceName,
                                                            const HelperSettings& settings);

// The body of a helper's `main`: routes diagnostics to standard error with
// control characters escaped, reads the settings, refuses to start (one line
// on standard error, exit status 1) when the socket folder or the admission
// settings are unsafe, lets `start` set up the listener, announces readiness
// on standard output and runs the main run loop until SIGINT or SIGTERM.
// Then `stop` runs before it returns 0: it stops the listener and joins its
// thread (see stopListening), so no thread is left using what `main`'s
// return destroys.
int runHelper(int argc, char** argv, const std::string& serviceName,
              const std::function<bool(const HelperSettings&)>& start, const std::function<void()>& stop = {});

// Stops `listener` for good and waits for its accept thread, then ends the
// connections it accepted and waits (up to a second) for their queues to
// run their invalidation.
void stopListening(const std::shared_ptr<ipc::Listener>& listener);

}  // namespace vessora::helpers
