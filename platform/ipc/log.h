#pragma once

#include <string_view>

namespace vessora::ipc::detail {

// Diagnostics of the link (refused peers, broken frames) for the daemon's
// own log; never message contents.
void log(std::string_view text);

}  // namespace vessora::ipc::detail
