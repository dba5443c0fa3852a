#pragma once

#include <optional>
#include <string>

namespace vessora {

// The user's private push channel: "/" and the unpadded URL-safe Base64 of
// the vector followed by the user name encrypted with AES-256-CBC under the
// SHA-256 of the key text. The same name always gives the same channel.
// Absent when the vector is not 16 bytes.
std::optional<std::string> privateChannelName(const std::string& username, const std::string& keyText,
                                              const std::string& ivText);

}  // namespace vessora
