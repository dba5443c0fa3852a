#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace vessora {

// When `pid` started, in clock ticks after boot; none when no such process
// runs (or only its zombie is left). Ids are reused; an id with its start
// time is not.
std::optional<std::uint64_t> processStartTime(pid_t pid);

}  // namespace vessora
