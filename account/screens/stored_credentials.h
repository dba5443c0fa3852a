#pragma once

namespace vessora {

class EventComet;

// Overwrites the three stored credential items with empty values (they are
// emptied, not deleted) and logs to `events` that they were.
void clearStoredCredentials(EventComet* events);

}  // namespace vessora
