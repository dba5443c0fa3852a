/*
 * Turns requests and replies into flat byte strings and back, and moves such strings over a stream
 * descriptor behind a length prefix. Writer and Reader mirror each other, and a decode function
 * must read the fields in the order its encode function wrote them, because the bytes carry no
 * tags. Reader remembers a failure, so a decoder can fill a whole struct and drop it at the end.
 * Framing is separate from content: a message can arrive whole and still fail to decode.
 */
#include "platform/keychain/agent_wire.h"

#include <errno.h>
#include <unistd.h>

#include <array>

#include "platform/base/descriptor.h"

namespace vessora::keychain::agent {

namespace {

class Writer {
 public:
  void byte(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  void flag(bool value) { byte(value ? 1 : 0); }
  // Low byte first, whatever the machine's own order: 70000 is 0x00011170 and goes out as 70 11 01
  // 00.
  void word(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) byte(static_cast<std::uint8_t>(value >> shift));
  }
  template <typename Bytes>
  void bytes(const Bytes &value) {
    word(static_cast<std::uint32_t>(value.size()));
    bytes_.append(value.begin(), value.end());
  }
  template <typename Bytes>
  void optionalBytes(const std::optional<Bytes> &value) {
    // The flag keeps an absent value apart from an empty one: absent is the single byte 00, empty
    // is 01 followed by a length of four zero bytes.
    flag(value.has_value());
    if (value) bytes(*value);
  }
  void attributes(const Attributes &value) {
    bytes(value.service);
    bytes(value.account);
    optionalBytes(value.accessGroup);
    flag(value.synchronizable);
    byte(static_cast<std::uint8_t>(value.accessible));
  }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Each read fails once the bytes run out or hold a value out of range; the
// caller checks `ok` once at the end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  std::uint8_t byte() {
    // The 0 given after a failure is in range for every field, so callers can read on without
    // checks of their own.
    if (bytes_.empty()) return fail(), 0;
    const auto value = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return value;
  }
  bool flag() {
    const auto value = byte();
    if (value > 1) fail();
    return value == 1;
  }
  std::uint32_t word() {
    std::uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8) value |= std::uint32_t{byte()} << shift;
    return value;
  }
  std::size_t length() {
    const std::size_t value = word();
    // The length is held against the bytes that are left before anything is allocated or sliced.
    // After a failure it is 0, which keeps the substr, iterator and remove_prefix steps of text()
    // and data() within the view.
    if (value > bytes_.size()) fail();
    return ok_ ? value : 0;
  }
  std::string text() {
    const auto size = length();
    std::string value(bytes_.substr(0, size));
    bytes_.remove_prefix(size);
    return value;
  }
  Data data() {
    const auto size = length();
    Data value(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(size));
    bytes_.remove_prefix(size);
    return value;
  }
  std::optional<std::string> optionalText() { return flag() ? std::optional(text()) : std::nullopt; }
  std::optional<Data> optionalData() { return flag() ? std::optional(data()) : std::nullopt; }
  Accessibility accessibility() {
    const auto value = byte();
    if (value > static_cast<std::uint8_t>(Accessibility::whenPasscodeSetThisDeviceOnly)) fail();
    return static_cast<Accessibility>(value);
  }
  Attributes attributes() {
    Attributes value;
    value.service = text();
    value.account = text();
    value.accessGroup = optionalText();
    value.synchronizable = flag();
    value.accessible = accessibility();
    return value;
  }
  // Whole: every byte read, none missing.
  bool ok() const { return ok_ && bytes_.empty(); }

 private:
  void fail() {
    // Both lines are needed: emptying the view makes each later byte() fail as well, and the flag
    // tells that state from a message read to its proper end, which also leaves the view empty.
    ok_ = false;
    bytes_ = {};
  }
  std::string_view bytes_;
  bool ok_ = true;
};

// Raw bytes are checked against these two before the cast to an enum, so an enumerator added after
// either is refused until the constant moves with it.
constexpr auto kLastOperation = Request::Operation::remove;
constexpr auto kLastMatch = SynchronizableMatch::any;

}  // namespace

std::string encode(const Request &request) {
  Writer out;
  out.byte(static_cast<std::uint8_t>(request.operation));
  // Every field is sent whatever the operation, so the layout never depends on which call it is.
  out.attributes(request.attributes);
  const auto &query = request.query;
  out.optionalBytes(query.service);
  out.optionalBytes(query.account);
  out.optionalBytes(query.accessGroup);
  out.byte(static_cast<std::uint8_t>(query.synchronizable));
  out.optionalBytes(query.persistentRef);
  // The order of this list is part of the format; decodeRequest reads the same four flags one by
  // one.
  for (bool flag : {query.matchAll, query.returnData, query.returnAttributes, query.returnPersistentRef}) {
    out.flag(flag);
  }
  out.bytes(request.value);
  out.flag(request.accessible.has_value());
  if (request.accessible) out.byte(static_cast<std::uint8_t>(*request.accessible));
  return out.take();
}

std::optional<Request> decodeRequest(std::string_view bytes) {
  Reader in(bytes);
  Request request;
  const auto operation = in.byte();
  // An empty message reads as operation 0, which passes here as open; it is refused by ok() below.
  if (operation > static_cast<std::uint8_t>(kLastOperation)) return std::nullopt;
  request.operation = static_cast<Request::Operation>(operation);
  request.attributes = in.attributes();
  auto &query = request.query;
  query.service = in.optionalText();
  query.account = in.optionalText();
  query.accessGroup = in.optionalText();
  const auto match = in.byte();
  if (match > static_cast<std::uint8_t>(kLastMatch)) return std::nullopt;
  query.synchronizable = static_cast<SynchronizableMatch>(match);
  query.persistentRef = in.optionalData();
  query.matchAll = in.flag();
  query.returnData = in.flag();
  query.returnAttributes = in.flag();
  query.returnPersistentRef = in.flag();
  request.value = in.data();
  if (in.flag()) request.accessible = in.accessibility();
  if (!in.ok()) return std::nullopt;
  return request;
}

std::string encode(const Found &reply) {
  Writer out;
  out.word(static_cast<std::uint32_t>(reply.status));
  out.word(static_cast<std::uint32_t>(reply.items.size()));
  for (const auto &item : reply.items) {
    out.flag(item.attributes.has_value());
    if (item.attributes) out.attributes(*item.attributes);
    out.optionalBytes(item.data);
    out.optionalBytes(item.persistentRef);
  }
  return out.take();
}

std::optional<Found> decodeReply(std::string_view bytes) {
  Reader in(bytes);
  Found reply;
  reply.status = static_cast<Status>(in.word());
  const std::uint32_t count = in.word();
  // Each item takes at least three bytes: a count larger than the rest can
  // hold is a lie, and must not size a vector.
  if (count > bytes.size() / 3) return std::nullopt;
  reply.items.reserve(count);
  // A failed read does not stop the loop. The remaining rounds add empty items, bounded by the
  // count check above, and ok() then discards the whole reply.
  for (std::uint32_t i = 0; i < count; ++i) {
    Match item;
    if (in.flag()) item.attributes = in.attributes();
    item.data = in.optionalData();
    item.persistentRef = in.optionalData();
    reply.items.push_back(std::move(item));
  }
  if (!in.ok()) return std::nullopt;
  return reply;
}

bool writeMessage(int fd, std::string_view message) {
  if (message.size() > kMaxMessageSize) return false;
  std::string framed;
  framed.reserve(4 + message.size());
  for (int shift = 0; shift < 32; shift += 8) framed.push_back(static_cast<char>(message.size() >> shift));
  framed.append(message);
  return sendAll(fd, framed);
}

namespace {

// A stream may hand over fewer bytes than asked for, so this reads on until `size` is reached. The
// end of the stream before that counts as failure, and `into` may then be partly filled.
bool readExactly(int fd, char *into, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::read(fd, into, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::optional<std::string> readMessage(int fd) {
  std::array<unsigned char, 4> header{};
  if (!readExactly(fd, reinterpret_cast<char *>(header.data()), header.size())) return std::nullopt;
  std::size_t size = 0;
  for (int i = 0; i < 4; ++i) size |= std::size_t{header[i]} << (8 * i);
  // Checked before the string is sized. The announced body stays unread after a refusal, so the
  // link is no longer at the start of a message and the caller should give it up, as serve does.
  if (size > kMaxMessageSize) return std::nullopt;
  std::string message(size, '\0');
  // A length of 0 succeeds without a read and gives an empty string, which is still a message and
  // not the nullopt of a closed link.
  if (!readExactly(fd, message.data(), size)) return std::nullopt;
  return message;
}

}  // namespace vessora::keychain::agent
