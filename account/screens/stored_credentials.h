#pragma once

namespace vessora {

// Overwrites the three stored credential items with empty values (they are
// emptied, not deleted) and logs that they were.
void clearStoredCredentials();

}  // namespace vessora
