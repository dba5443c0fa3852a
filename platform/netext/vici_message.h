#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace vessora::netext {

// One message of the IKE daemon's control protocol: named values, lists of
// values and nested sections, in the order they were added. Names and
// values are length-prefixed on the wire, so no value can end a section or
// start another; what cannot be framed (a name over 255 bytes, a value over
// 65,535) is refused by `encode`.
struct ViciMessage {
  enum class Kind { value, list, section };

  struct Entry {
    std::string name;
    Kind kind = Kind::value;
    std::string value;
    std::vector<std::string> list;
    std::vector<Entry> section;
  };

  std::vector<Entry> entries;

  ViciMessage& add(std::string name, std::string value);
  ViciMessage& add(std::string name, std::vector<std::string> list);
  ViciMessage& add(std::string name, const ViciMessage& section);

  // The entry of that name at this level; none when absent.
  const Entry* find(std::string_view name) const;
  // A value at this level; none when absent or not a plain value.
  std::optional<std::string> value(std::string_view name) const;
  // A section at this level as a message of its own.
  std::optional<ViciMessage> section(std::string_view name) const;
};

enum class ViciCodingError { nameTooLong, valueTooLong, malformed };
std::string describe(ViciCodingError error);

Result<std::string> encodeViciMessage(const ViciMessage& message);
Result<ViciMessage> decodeViciMessage(std::string_view bytes);

// The packet types of the protocol.
enum class ViciPacketType : std::uint8_t {
  commandRequest = 0,
  commandResponse = 1,
  commandUnknown = 2,
  eventRegister = 3,
  eventUnregister = 4,
  eventConfirm = 5,
  eventUnknown = 6,
  event = 7,
};

struct ViciPacket {
  ViciPacketType type = ViciPacketType::commandRequest;
  // The command or event name, for the types that carry one.
  std::string name;
  ViciMessage message;
};

// A packet without the length prefix of the transport.
Result<std::string> encodeViciPacket(const ViciPacket& packet);
Result<ViciPacket> decodeViciPacket(std::string_view bytes);

}  // namespace vessora::netext
