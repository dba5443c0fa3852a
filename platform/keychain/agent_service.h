#pragma once

#include "platform/keychain/backend.h"

namespace vessora::keychain::agent {

// Answers the calls that come over `link` from `store`, one after another,
// until the link closes or breaks. A message that is not a whole call is
// answered with paramError.
void serve(Backend &store, int link);

}  // namespace vessora::keychain::agent
