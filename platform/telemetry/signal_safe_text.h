#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Text a crash handler writes. Nothing here allocates, locks or consults the
// locale or the time zone, so a signal handler may call it.
namespace vessora::telemetry {

// `value` in decimal, zero-padded to `width` digits; returns the end.
char* writeDecimal(char* out, unsigned long long value, int width = 1);
// "0x" and `value` in lowercase hexadecimal; returns the end.
char* writeHex(char* out, std::uintptr_t value);

inline constexpr std::size_t kUtcTimestampLength = 24;
// "yyyy-MM-ddTHH:mm:ss.SSSZ" in UTC for milliseconds since 1970; returns
// the end.
char* writeUtcTimestamp(char* out, long long millisecondsSinceEpoch);

// Queued events are files named "<milliseconds, 20 digits>-<sequence, 10
// digits>-<event id>.json": the folder lists them in capture order, also
// within one millisecond of one launch. `out` takes
// kEventFileNameCapacity bytes; the name ends with a NUL.
inline constexpr std::size_t kEventIdLength = 32;
inline constexpr std::size_t kEventFileNameCapacity = 20 + 1 + 10 + 1 + kEventIdLength + 5 + 1;
void writeEventFileName(char* out, long long millisecondsSinceEpoch, std::string_view eventId);

}  // namespace vessora::telemetry
