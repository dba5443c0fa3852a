#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keychain/item.h"

namespace vessora::keychain::agent {

// What the application asks of the keychain agent, one call of `Backend`.
struct Request {
  enum class Operation : std::uint8_t { open, add, update, copyMatching, remove };

  Operation operation = Operation::open;
  Attributes attributes;                    // add
  Query query;                              // update, copyMatching, remove
  Data value;                               // add, update
  std::optional<Accessibility> accessible;  // update

  friend bool operator==(const Request &, const Request &) = default;
};

// Every answer is a `Found`: the calls that return only a status leave its
// items empty.
std::string encode(const Request &request);
std::string encode(const Found &reply);
// Nothing is read past what the bytes hold; bytes that are not exactly one
// message of the kind asked for give nothing.
std::optional<Request> decodeRequest(std::string_view bytes);
std::optional<Found> decodeReply(std::string_view bytes);

// On the link every message is a 4-byte little-endian length and that many
// bytes. No message is larger: a peer cannot make the other side buffer
// without bound.
inline constexpr std::size_t kMaxMessageSize = 4 << 20;

// Both go on after an interruption; false when the link failed or closed, or
// (reading) when the peer announced a message over the limit.
bool writeMessage(int fd, std::string_view message);
std::optional<std::string> readMessage(int fd);

}  // namespace vessora::keychain::agent
