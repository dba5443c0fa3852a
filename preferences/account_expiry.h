#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch/clock.h"

namespace vessora {

// A subscription end as the server sends it: with milliseconds and a final
// "Z" (UTC), or without milliseconds and with a zone offset. Both are read
// as the moment they name, whatever the user's time zone.
std::optional<dispatch::Date> parseEndDate(std::string_view text);

// "May 1, 2030": the date of `date` in UTC, with English month names.
std::string endDateText(dispatch::Date date);

// Whole days from `now` to `end`, rounded toward zero; 0 for less than a day.
long long daysUntil(dispatch::Date now, dispatch::Date end);

}  // namespace vessora
