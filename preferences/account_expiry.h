#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch/clock.h"

namespace vessora {

// A subscription end as the server sends it: with a fraction of a second
// (of any length) and a final "Z" (UTC), or without a fraction and with a
// zone offset. Both are read as the moment they name, whatever the user's
// time zone.
std::optional<dispatch::Date> parseEndDate(std::string_view text);

// "May 1, 2030": the date of `date` in UTC, the month abbreviated in the
// language of the environment's locale ("Mai 1, 2030" in German).
std::string endDateText(dispatch::Date date);

// Whole calendar days from `now` to `end` in the current time zone, rounded
// toward zero: 0 for less than a day, 1 from noon to noon the next day even
// across a daylight-saving change.
long long daysUntil(dispatch::Date now, dispatch::Date end);

}  // namespace vessora
