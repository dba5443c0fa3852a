#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch/clock.h"

namespace vessora {

// Reads and writes times in the form yyyy-MM-dd'T'HH:mm:ss.SSS followed by a
// zone offset ("Z", "+02:00", "+0200", "GMT+2", "GMT"). The result never
// depends on the user's locale or time zone: texts are read with their own
// offset and written in UTC.
class IsoDateFormatter {
 public:
  std::optional<dispatch::Date> date(std::string_view text) const;
  std::string string(dispatch::Date date) const;
};

// The process-wide formatter.
const IsoDateFormatter& isoDateFormatter();

}  // namespace vessora
