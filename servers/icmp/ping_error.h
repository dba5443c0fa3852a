#pragma once

#include <cstdint>
#include <string>

namespace vessora {

// Everything the pinger can report. The numbers carry what the case names:
// lengths, fields received and expected, or an option call's result.
struct PingError {
  enum class Kind {
    invalidLength,
    checksumMismatch,
    invalidType,
    invalidCode,
    identifierMismatch,
    invalidSequenceIndex,
    socketOptionsSetError,
    responseTimeout,
    unknownHostError,
    addressLookupError,
    hostNotFound,
    addressMemoryError,
    requestError,
    requestTimeout,
    checksumOutOfBounds,
    unexpectedPayloadLength,
    packageCreationFailed,
    socketNil,
    invalidHeaderOffset,
  };

  Kind kind;
  std::int64_t received = 0;
  std::int64_t expected = 0;  // also `calculated` and `err`

  static PingError of(Kind kind, std::int64_t received = 0, std::int64_t expected = 0) {
    return {kind, received, expected};
  }
  std::string description() const;
  friend bool operator==(const PingError&, const PingError&) = default;
};

}  // namespace vessora
