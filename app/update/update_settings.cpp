/*
 * Reads the update section of the deployment settings and refuses values the updater shouldn't
 * work with. Each key is optional: an absent one keeps the default from the struct, while a
 * present but bad one fails the whole section. No partly filled settings are returned.
 */
#include "app/update/update_settings.h"

#include "platform/update/appcast.h"

namespace vessora {
namespace {

// A host name with an optional port, nothing that could turn the feed
// address into another path or scheme.
bool isHost(const std::string& host) {
  // 253 is the longest a DNS name can be; here the port counts towards it too. The characters left
  // out below include '/', '?', '#' and '@', so "user@host" is refused.
  if (host.empty() || host.size() > 253) return false;
  for (const char c : host) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '-' || c == ':';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

Result<UpdateSettings> UpdateSettings::decode(const coding::Decoder& decoder) {
  UpdateSettings settings;
  const auto corrupted = [&](const char* what) {
    return Error(decoder.error(coding::DecodingError::Kind::dataCorrupted, what));
  };
  auto host = decoder.decodeIfPresent<std::string>("webHost");
  auto key = decoder.decodeIfPresent<std::string>("publicKey");
  auto interval = decoder.decodeIfPresent<double>("checkIntervalSeconds");
  auto system = decoder.decodeIfPresent<std::string>("systemVersion");
  auto caFile = decoder.decodeIfPresent<std::string>("caFile");
  // Errors are reported in this fixed order: when webHost and publicKey both have the wrong type,
  // the caller hears of webHost.
  if (host.isFailure()) return host.error();
  if (key.isFailure()) return key.error();
  if (interval.isFailure()) return interval.error();
  if (system.isFailure()) return system.error();
  if (caFile.isFailure()) return caFile.error();
  // The outer star opens the result, the inner one the optional, which is empty when the key is
  // absent.
  if (*host) {
    if (!isHost(**host)) return corrupted("webHost is not a host name");
    settings.webHost = **host;
  }
  if (*key) settings.publicKey = **key;
  if (*interval) {
    // Checks more often than once a minute would hammer the feed host.
    if (!(**interval == 0 || (**interval >= 60 && **interval <= 365.0 * 24 * 60 * 60))) {
      return corrupted("checkIntervalSeconds is out of range");
    }
    settings.checkIntervalSeconds = **interval;
  }
  if (*system) {
    if (!update::isVersionText(**system)) return corrupted("systemVersion is not a version");
    settings.systemVersion = **system;
  }
  // Copied as it is, absent or not; whether the file exists isn't checked here.
  settings.caFile = *caFile;
  return settings;
}

}  // namespace vessora
