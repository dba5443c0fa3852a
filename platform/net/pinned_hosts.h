#pragma once

#include <optional>
#include <string>

namespace vessora::net {

// Where a host is reached whatever the resolver says: the address a packet
// filter admits for it, while that filter lets no name be looked up. The
// host's certificate is still checked against its name. Any thread.
void pinHostAddress(const std::string& host, const std::string& address);
// The host is looked up by its name again.
void unpinHostAddress(const std::string& host);
std::optional<std::string> pinnedHostAddress(const std::string& host);

}  // namespace vessora::net
