/*
 * Spells an UpdateError as text: a fixed name for its kind, followed by a colon and the detail if
 * there is one, so badArchive with the detail "no bundle" reads "bad archive: no bundle".
 */
#include "platform/update/update_error.h"

namespace vessora::update {

std::string UpdateError::description() const {
  // Stays empty for a value that no case names.
  const char* name = "";
  switch (kind) {
    case Kind::configuration: name = "configuration"; break;
    case Kind::insecureAddress: name = "insecure address"; break;
    case Kind::transferFailed: name = "transfer failed"; break;
    case Kind::feedUnreadable: name = "feed unreadable"; break;
    case Kind::lengthMismatch: name = "length mismatch"; break;
    case Kind::badSignature: name = "bad signature"; break;
    case Kind::badArchive: name = "bad archive"; break;
    case Kind::bundleMismatch: name = "bundle mismatch"; break;
    case Kind::installFailed: name = "install failed"; break;
  }
  return detail.empty() ? std::string(name) : std::string(name) + ": " + detail;
}

}  // namespace vessora::update
