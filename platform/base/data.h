#pragma once

#include <cstdint>
#include <vector>

namespace vessora {

// A buffer of bytes: secrets, digests, file contents and wire payloads.
using Data = std::vector<std::uint8_t>;

}  // namespace vessora
