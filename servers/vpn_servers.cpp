/*
 * Decodes the catalogue answer from a decoder, or hands its text to the quick reader.
 */
#include "servers/vpn_servers.h"

#include "servers/catalogue_reader.h"
#include "servers/field_reader.h"

namespace vessora {

Result<VPNServers> VPNServers::decode(const coding::Decoder& d) {
  VPNServers catalogue;
  servers_detail::FieldReader r;
  // The && is there for its short circuit: once the servers' read gives false, the geodata is not
  // decoded.
  r.read(d.decode<std::vector<std::shared_ptr<Server>>>("servers"), catalogue.servers) &&
      r.read(d.decodeIfPresent<GeoLocation>("geodata"), catalogue.geoLocation);
  if (r.failure) return *r.failure;
  return catalogue;
}

std::optional<VPNServers> VPNServers::readQuickly(std::string_view text, const coding::JSONLimits& limits) {
  return readCatalogueQuickly(text, limits);
}

}  // namespace vessora
