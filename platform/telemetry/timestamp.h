#pragma once

#include <string>

#include "platform/dispatch/clock.h"

namespace vessora::telemetry {

// "yyyy-MM-ddTHH:mm:ss.SSSZ" in UTC, whatever the local time zone.
std::string utcTimestamp(dispatch::Date date);

}  // namespace vessora::telemetry
