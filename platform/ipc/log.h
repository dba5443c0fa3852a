#pragma once

#include <string_view>

namespace vessora::ipc::detail {

// Diagnostics of the link (refused peers, broken frames) for the daemon's
// own log; never message contents. Lines go through the diagnostics seam
// with their control characters escaped: a peer's program path, a selector
// or a failure reason cannot forge a line of its own.
void log(std::string_view text);

// The same at debug level: for what a peer may do by design (leave a reply
// uncalled) and the daemon's log should not flag.
void note(std::string_view text);

}  // namespace vessora::ipc::detail
