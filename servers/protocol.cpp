/*
 * Converts VPN protocol entries between their coded form and Protocol objects, and unwraps the
 * list that holds them. Decoding gives either a complete object or an error, never a partly filled
 * one.
 */
#include "servers/protocol.h"

#include <nlohmann/json.hpp>

#include "servers/field_reader.h"

namespace vessora {

Result<std::shared_ptr<Protocol>> Protocol::decode(const coding::Decoder& d) {
  auto protocol = std::make_shared<Protocol>();
  servers_detail::FieldReader r;
  // The && chain stops at the first read that returns false, so later fields are not even decoded.
  // Only the cipher may be absent.
  r.read(d.decode<std::int64_t>("id"), protocol->id) && r.read(d.decode<std::string>("name"), protocol->name) &&
      r.read(d.decodeIfPresent<std::string>("cipher"), protocol->cipher) &&
      r.read(d.decode<std::int64_t>("port"), protocol->port) &&
      r.read(d.decode<std::int64_t>("capacity"), protocol->capacity) &&
      r.read(d.decode<std::string>("protocol"), protocol->socketType) &&
      r.read(d.decode<bool>("scramble_enabled"), protocol->scrambleEnabled) &&
      r.read(d.decode<std::string>("scramble_word"), protocol->scrambleWord);
  if (r.failure) return *r.failure;
  return protocol;
}

nlohmann::json Protocol::encode() const {
  nlohmann::json json = {{"id", id},
                         {"name", name},
                         {"port", port},
                         {"capacity", capacity},
                         {"protocol", socketType},
                         {"scramble_enabled", scrambleEnabled},
                         {"scramble_word", scrambleWord}};
  // Written only when set, which matches the optional read in decode().
  if (cipher) json["cipher"] = *cipher;
  return json;
}

// Leaves out the scramble word, along with the capacity and cipher.
std::string Protocol::description() const {
  return "id: " + std::to_string(id) + ", name: " + name + ", port: " + std::to_string(port) +
         ", socketType: " + socketType;
}

Result<VPNProtocols> VPNProtocols::decode(const coding::Decoder& d) {
  auto protocols = d.decode<std::vector<std::shared_ptr<Protocol>>>("protocols");
  // An error from the list is passed on unchanged, so no partial list is returned.
  if (protocols.isFailure()) return protocols.error();
  return VPNProtocols{std::move(protocols).value()};
}

}  // namespace vessora
