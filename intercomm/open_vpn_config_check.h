#pragma once

#include <string_view>

namespace vessora::intercomm {

// Whether a client configuration holds only what the application's
// configuration writer produces: its fixed directives with their values,
// comments, and one inline certificate-authority block. The writer and the
// hive both check with it, so the two sides cannot drift apart. OpenVPN
// runs as root and many of its directives run programs, load code or open
// files, so anything else is refused, including directives that are
// harmless today.
bool isOurOpenVPNConfig(std::string_view text);

}  // namespace vessora::intercomm
