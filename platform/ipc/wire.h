#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"
#include "platform/ipc/value.h"

namespace vessora::ipc {

// Every frame on a socket is a 4-byte big-endian length followed by that many
// bytes of JSON. Nothing larger is sent or accepted: a peer cannot make the
// other side buffer without bound.
inline constexpr std::size_t kMaxFrameSize = 1 << 20;
// Values nest no deeper than this (arrays in dictionaries and so on).
inline constexpr int kMaxValueDepth = 8;

struct Message {
  enum class Kind { accept, call, reply, failure };

  Kind kind = Kind::call;
  std::uint64_t id = 0;
  // call
  std::string selector;
  bool expectsReply = false;
  // call and reply
  Arguments arguments;
  // failure: why the peer could not handle call `id`
  std::string reason;
};

enum class WireError { malformed, frameTooLarge };
std::string describe(WireError error);

std::string encodeMessage(const Message& message);
Result<Message> decodeMessage(std::string_view json);

// The frame of `payload`; fails when the payload is over the size limit.
Result<std::string> frame(std::string_view payload);

// Cuts a byte stream into frame payloads. Once it has failed (a length over
// the limit) it stays failed: the stream cannot be resynchronised.
class FrameReader {
 public:
  void append(std::string_view bytes);
  // The next complete payload, if any; an error when the stream is broken.
  Result<std::optional<std::string>> next();
  // Bytes of an incomplete frame are buffered.
  bool hasPartialFrame() const { return !buffer_.empty(); }

 private:
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace vessora::ipc
