#pragma once

#include <optional>
#include <string>

#include "platform/base/result.h"
#include "platform/coding/decoder.h"

namespace vessora {

// The "update" section of the deployment settings.
struct UpdateSettings {
  // The provider's web host; the feed is "https://<host>/apps/osx/appcast.xml".
  std::string webHost = "vessora.net";
  // The base64 public-key-info text archives are signed for (Ed25519, or DSA
  // of 2048 bits or more). No key ships in the code: without one the updater
  // does not start.
  std::string publicKey;
  // Seconds between scheduled checks; 0 turns them off.
  double checkIntervalSeconds = 24 * 60 * 60;
  // The system version releases' minimum system versions are compared with.
  std::string systemVersion = "14.0";
  // Trust the authorities of this PEM file instead of the system's for the
  // feed and downloads.
  std::optional<std::string> caFile;

  std::string feedURL() const { return "https://" + webHost + "/apps/osx/appcast.xml"; }

  static Result<UpdateSettings> decode(const coding::Decoder& decoder);
};

}  // namespace vessora
