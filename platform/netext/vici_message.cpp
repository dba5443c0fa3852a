/*
 * Turns messages and packets into the daemon's byte form and back. A packet is a type byte, then a
 * name and a message where its type has them; isNamed and carriesMessage decide that for both
 * directions. A message is a run of marked entries, written by putEntries and read by readEntries,
 * which call themselves for nested sections. Reader holds the position and checks the bounds, so
 * the decoding functions only have to test for a missing result.
 */
#include "platform/netext/vici_message.h"

#include <limits>

namespace vessora::netext {
namespace {

// These values are the mark bytes on the wire, so they cannot be renumbered without losing the
// daemon.
enum Element : std::uint8_t {
  kSectionStart = 1,
  kSectionEnd = 2,
  kKeyValue = 3,
  kListStart = 4,
  kListItem = 5,
  kListEnd = 6,
};

// Sections nest in the daemon's answers only a few levels deep; a deeper
// packet is treated as garbage rather than followed.
constexpr int kMaxDepth = 16;

// The length takes one byte, which is why a name ends at 255 bytes.
bool putName(std::string& out, const std::string& name) {
  if (name.size() > std::numeric_limits<std::uint8_t>::max()) return false;
  out.push_back(static_cast<char>(name.size()));
  out += name;
  return true;
}

// The length takes two bytes, high byte first: 300 is written as 0x01, 0x2c.
bool putValue(std::string& out, const std::string& value) {
  if (value.size() > std::numeric_limits<std::uint16_t>::max()) return false;
  out.push_back(static_cast<char>(value.size() >> 8));
  out.push_back(static_cast<char>(value.size() & 0xff));
  out += value;
  return true;
}

// A value "b" named "a" becomes 3, 1, 'a', 0, 1, 'b'. On failure `out` keeps what was written so
// far, and the encoders return the error instead of it.
std::optional<ViciCodingError> putEntries(std::string& out, const std::vector<ViciMessage::Entry>& entries) {
  for (const auto& entry : entries) {
    switch (entry.kind) {
      case ViciMessage::Kind::value:
        out.push_back(static_cast<char>(kKeyValue));
        if (!putName(out, entry.name)) return ViciCodingError::nameTooLong;
        if (!putValue(out, entry.value)) return ViciCodingError::valueTooLong;
        break;
      case ViciMessage::Kind::list:
        out.push_back(static_cast<char>(kListStart));
        if (!putName(out, entry.name)) return ViciCodingError::nameTooLong;
        // Items carry a mark and a value but no name; an empty list is its start, its name and its
        // end.
        for (const auto& item : entry.list) {
          out.push_back(static_cast<char>(kListItem));
          if (!putValue(out, item)) return ViciCodingError::valueTooLong;
        }
        out.push_back(static_cast<char>(kListEnd));
        break;
      case ViciMessage::Kind::section:
        out.push_back(static_cast<char>(kSectionStart));
        if (!putName(out, entry.name)) return ViciCodingError::nameTooLong;
        if (auto failed = putEntries(out, entry.section)) return failed;
        out.push_back(static_cast<char>(kSectionEnd));
        break;
    }
  }
  return std::nullopt;
}

// Walks over borrowed bytes, which must outlive it. The position never passes the end, and a read
// that would do so gives nothing.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool done() const { return at_ == bytes_.size(); }
  std::optional<std::uint8_t> byte() {
    if (at_ >= bytes_.size()) return std::nullopt;
    return static_cast<std::uint8_t>(bytes_[at_++]);
  }
  std::optional<std::string> take(std::size_t count) {
    // Written as a subtraction, which cannot wrap because the position never exceeds the size.
    if (bytes_.size() - at_ < count) return std::nullopt;
    std::string taken(bytes_.substr(at_, count));
    at_ += count;
    return taken;
  }
  std::optional<std::string> name() {
    const auto length = byte();
    return length ? take(*length) : std::nullopt;
  }
  std::optional<std::string> value() {
    // Two separate statements fix the order of the reads: the high byte comes first.
    const auto high = byte();
    const auto low = byte();
    if (!high || !low) return std::nullopt;
    return take((std::size_t{*high} << 8) | *low);
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// Reads entries up to the end of the bytes (top level) or of the section.
bool readEntries(Reader& reader, std::vector<ViciMessage::Entry>& entries, int depth) {
  // The top level is depth 0, so 16 nested sections are read and a 17th is refused. This bounds
  // the recursion, whose depth the input decides.
  if (depth > kMaxDepth) return false;
  while (!reader.done()) {
    // The loop condition has just shown that a byte is left, so this one is there.
    const auto element = reader.byte();
    // At the top level there is no section to close, and an end mark makes the input malformed.
    if (*element == kSectionEnd) return depth > 0;
    ViciMessage::Entry entry;
    // Entries of all three kinds have their name right after the mark, so it is read before the
    // kind is told apart.
    const auto name = reader.name();
    if (!name) return false;
    entry.name = *name;
    switch (*element) {
      case kKeyValue: {
        const auto value = reader.value();
        if (!value) return false;
        entry.value = *value;
        break;
      }
      case kListStart:
        entry.kind = ViciMessage::Kind::list;
        for (;;) {
          const auto item = reader.byte();
          if (!item) return false;
          // This leaves the item loop; the break below it leaves the switch.
          if (*item == kListEnd) break;
          if (*item != kListItem) return false;
          const auto value = reader.value();
          if (!value) return false;
          entry.list.push_back(*value);
        }
        break;
      case kSectionStart:
        entry.kind = ViciMessage::Kind::section;
        // The inner call takes the section's end mark with it, so this loop goes on with the entry
        // behind it.
        if (!readEntries(reader, entry.section, depth + 1)) return false;
        break;
      default: return false;
    }
    entries.push_back(std::move(entry));
  }
  // Bytes that end inside a section leave it open.
  return depth == 0;
}

bool isNamed(ViciPacketType type) {
  return type == ViciPacketType::commandRequest || type == ViciPacketType::eventRegister ||
         type == ViciPacketType::eventUnregister || type == ViciPacketType::event;
}

// Separate from having a name: a command response carries a message without a name, an event
// registration a name without a message.
bool carriesMessage(ViciPacketType type) {
  return type == ViciPacketType::commandRequest || type == ViciPacketType::commandResponse ||
         type == ViciPacketType::event;
}

}  // namespace

// Returns the message itself so calls can be chained. A name that is already there is not
// replaced; both entries stay, in order.
ViciMessage& ViciMessage::add(std::string name, std::string value) {
  entries.push_back({std::move(name), Kind::value, std::move(value), {}, {}});
  return *this;
}

ViciMessage& ViciMessage::add(std::string name, std::vector<std::string> list) {
  entries.push_back({std::move(name), Kind::list, {}, std::move(list), {}});
  return *this;
}

// The section's entries are copied, so later changes to `section` do not show here.
ViciMessage& ViciMessage::add(std::string name, const ViciMessage& section) {
  entries.push_back({std::move(name), Kind::section, {}, {}, section.entries});
  return *this;
}

// The first entry of that name wins. The pointer leads into `entries` and may dangle once another
// entry is added.
const ViciMessage::Entry* ViciMessage::find(std::string_view name) const {
  for (const auto& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

std::optional<std::string> ViciMessage::value(std::string_view name) const {
  const auto* entry = find(name);
  // An entry of another kind answers as if it were missing.
  if (entry == nullptr || entry->kind != Kind::value) return std::nullopt;
  return entry->value;
}

std::optional<ViciMessage> ViciMessage::section(std::string_view name) const {
  const auto* entry = find(name);
  if (entry == nullptr || entry->kind != Kind::section) return std::nullopt;
  return ViciMessage{entry->section};
}

std::string describe(ViciCodingError error) {
  switch (error) {
    case ViciCodingError::nameTooLong: return "a name is longer than 255 bytes";
    case ViciCodingError::valueTooLong: return "a value is longer than 65535 bytes";
    case ViciCodingError::malformed: return "the packet is malformed";
  }
  return "unknown coding error";
}

Result<std::string> encodeViciMessage(const ViciMessage& message) {
  std::string out;
  if (auto failed = putEntries(out, message.entries)) return *failed;
  return out;
}

Result<ViciMessage> decodeViciMessage(std::string_view bytes) {
  Reader reader(bytes);
  ViciMessage message;
  if (!readEntries(reader, message.entries, 0)) return ViciCodingError::malformed;
  return message;
}

Result<std::string> encodeViciPacket(const ViciPacket& packet) {
  std::string out(1, static_cast<char>(packet.type));
  // A name set on a type that has none is left out without an error.
  if (isNamed(packet.type) && !putName(out, packet.name)) return ViciCodingError::nameTooLong;
  if (!carriesMessage(packet.type)) return out;
  auto body = encodeViciMessage(packet.message);
  if (!body) return body.error();
  return out + *body;
}

Result<ViciPacket> decodeViciPacket(std::string_view bytes) {
  Reader reader(bytes);
  const auto type = reader.byte();
  // Checked before the cast, so a byte above the last accepted type never becomes a packet type.
  if (!type || *type > static_cast<std::uint8_t>(ViciPacketType::event)) return ViciCodingError::malformed;
  ViciPacket packet;
  packet.type = static_cast<ViciPacketType>(*type);
  if (isNamed(packet.type)) {
    auto name = reader.name();
    if (!name) return ViciCodingError::malformed;
    packet.name = std::move(*name);
  }
  if (!carriesMessage(packet.type)) {
    // Such a packet has to end here; bytes left over make it malformed.
    if (!reader.done()) return ViciCodingError::malformed;
    return packet;
  }
  // What is left after the type byte and, if present, the name with its length byte: 20 bytes with
  // the name "log" leave 20 - 1 - (1 + 3) = 15. Exactly that many remain unread, so the result is
  // used without a test.
  auto rest = reader.take(bytes.size() - 1 - (isNamed(packet.type) ? 1 + packet.name.size() : 0));
  auto message = decodeViciMessage(*rest);
  if (!message) return message.error();
  packet.message = std::move(*message);
  return packet;
}

}  // namespace vessora::netext
