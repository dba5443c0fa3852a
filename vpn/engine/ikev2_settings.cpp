/*
 * Decodes the IKEv2 settings on top of the struct's defaults: an absent key keeps its default, and
 * the first key that fails to decode ends the read with its error. A separate check asks whether
 * this process may execute the daemon.
 */
#include "vpn/engine/ikev2_settings.h"

#include <unistd.h>

#include "platform/base/file_contents.h"

namespace vessora {

Result<IKEv2Settings> IKEv2Settings::decode(const coding::Decoder& decoder) {
  IKEv2Settings settings;
  auto identifier = decoder.decodeIfPresent<std::string>("remoteIdentifier");
  if (identifier.isFailure()) return identifier.error();
  // The Result wraps an optional, so one star tests for presence and the second reaches the
  // string.
  if (*identifier) settings.remoteIdentifier = **identifier;
  auto daemon = decoder.decodeIfPresent<std::string>("daemon");
  if (daemon.isFailure()) return daemon.error();
  if (*daemon) settings.daemon = **daemon;
  auto caFile = decoder.decodeIfPresent<std::string>("caCertificateFile");
  if (caFile.isFailure()) return caFile.error();
  if (*caFile) settings.caCertificate = fileContents(**caFile).value_or("");
  return settings;
}

bool IKEv2Settings::daemonInstalled() const { return ::access(daemon.c_str(), X_OK) == 0; }

}  // namespace vessora
