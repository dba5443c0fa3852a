/*
 * Formats a ping error as its kind's name followed by its two numbers, for example
 * "invalidLength(20, 28)".
 */
#include "servers/icmp/ping_error.h"

namespace vessora {

std::string PingError::description() const {
  // Indexed by the numeric value of Kind, so the entries must keep the enum's order and count; a
  // new kind needs its name here.
  static const char* const names[] = {
      "invalidLength",        "checksumMismatch",     "invalidType",         "invalidCode",
      "identifierMismatch",   "invalidSequenceIndex", "socketOptionsSetError", "responseTimeout",
      "unknownHostError",     "addressLookupError",   "hostNotFound",        "addressMemoryError",
      "requestError",         "requestTimeout",       "checksumOutOfBounds", "unexpectedPayloadLength",
      "packageCreationFailed", "socketNil",           "invalidHeaderOffset",
  };
  return std::string(names[static_cast<int>(kind)]) + "(" + std::to_string(received) + ", " +
         std::to_string(expected) + ")";
}

}  // namespace vessora
