#pragma once

#include <string>

namespace vessora::update {

// Why a check, a download or an install did not go ahead. Whatever the kind,
// nothing was staged or installed by the step that failed.
struct UpdateError {
  enum class Kind {
    // The configuration the updater was started with is unusable (feed
    // address, public key, staging folder).
    configuration,
    // Only HTTPS addresses are fetched, redirects included.
    insecureAddress,
    transferFailed,
    feedUnreadable,
    // The download is not the length the feed announced.
    lengthMismatch,
    badSignature,
    badArchive,
    // The unpacked bundle is not the build the feed named, or not ours.
    bundleMismatch,
    installFailed,
  };

  Kind kind;
  std::string detail;

  std::string description() const;
  friend bool operator==(const UpdateError& a, const UpdateError& b) { return a.kind == b.kind; }
};

}  // namespace vessora::update
