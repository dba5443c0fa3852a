#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/base/result.h"
#include "platform/coding/decoder.h"

namespace vessora {

// One way of reaching a server: the engine picks the entry whose transport
// and port match the stored ones.
class Protocol {
 public:
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> cipher;
  std::int64_t port = 0;
  std::int64_t capacity = 0;
  std::string socketType;  // "protocol" on the wire
  bool scrambleEnabled = false;
  std::string scrambleWord;

  static Result<std::shared_ptr<Protocol>> decode(const coding::Decoder& decoder);
  nlohmann::json encode() const;
  std::string description() const;
};

// The protocol-list answer.
struct VPNProtocols {
  std::vector<std::shared_ptr<Protocol>> protocols;

  static Result<VPNProtocols> decode(const coding::Decoder& decoder);
};

}  // namespace vessora

namespace vessora::coding {
template <>
struct Decoding<std::shared_ptr<Protocol>> {
  static Result<std::shared_ptr<Protocol>> decode(const Decoder& decoder) { return Protocol::decode(decoder); }
};
}  // namespace vessora::coding
