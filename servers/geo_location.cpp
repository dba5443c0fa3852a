/*
 * Decodes a location key by key: country and city may be missing, the other three may not.
 */
#include "servers/geo_location.h"

#include "servers/field_reader.h"

namespace vessora {

Result<GeoLocation> GeoLocation::decode(const coding::Decoder& d) {
  GeoLocation location;
  servers_detail::FieldReader r;
  // If both ip and latitude are bad, the error returned is the one for ip.
  r.read(d.decodeIfPresent<std::string>("country"), location.country) &&
      r.read(d.decodeIfPresent<std::string>("city"), location.city) &&
      r.read(d.decode<std::string>("ip"), location.ip) && r.read(d.decode<std::string>("latitude"), location.lat) &&
      r.read(d.decode<std::string>("longitude"), location.long_);
  if (r.failure) return *r.failure;
  return location;
}

}  // namespace vessora
