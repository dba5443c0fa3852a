#include "preferences/account_expiry.h"

#include <array>
#include <charconv>
#include <ctime>

#include <locale.h>
#include <time.h>

namespace vessora {
namespace {

// Reads exactly `width` digits at `at`.
std::optional<int> digits(std::string_view text, size_t at, size_t width) {
  if (at + width > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = at; i < at + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "+HHMM", "+HH:MM" or "Z", as seconds east of UTC.
std::optional<long> offsetSeconds(std::string_view zone) {
  if (zone == "Z") return 0;
  if (zone.size() != 5 && zone.size() != 6) return std::nullopt;
  if (zone[0] != '+' && zone[0] != '-') return std::nullopt;
  const size_t minutesAt = zone.size() == 6 ? 4 : 3;
  if (zone.size() == 6 && zone[3] != ':') return std::nullopt;
  auto hours = digits(zone, 1, 2);
  auto minutes = digits(zone, minutesAt, 2);
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  const long seconds = (*hours * 60L + *minutes) * 60L;
  return zone[0] == '-' ? -seconds : seconds;
}

}  // namespace

std::optional<dispatch::Date> parseEndDate(std::string_view text) {
  // yyyy-MM-ddTHH:mm:ss
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  const auto rest = text.substr(19);
  int milliseconds = 0;
  long offset = 0;
  if (rest.size() >= 3 && rest[0] == '.' && rest.back() == 'Z') {
    // A fraction of any length; what lies past the milliseconds is dropped.
    const auto fraction = rest.substr(1, rest.size() - 2);
    for (size_t i = 0; i < fraction.size(); ++i) {
      if (fraction[i] < '0' || fraction[i] > '9') return std::nullopt;
      if (i < 3) milliseconds += (fraction[i] - '0') * std::array{100, 10, 1}[i];
    }
  } else {
    auto zone = offsetSeconds(rest);
    if (!zone) return std::nullopt;
    offset = *zone;
  }
  std::tm fields{};
  fields.tm_year = *year - 1900;
  fields.tm_mon = *month - 1;
  fields.tm_mday = *day;
  fields.tm_hour = *hour;
  fields.tm_min = *minute;
  fields.tm_sec = *second;
  const std::time_t utc = timegm(&fields);
  // timegm normalises impossible dates (31 April): refuse them instead.
  if (fields.tm_mday != *day || fields.tm_mon != *month - 1) return std::nullopt;
  return dispatch::Date{std::chrono::seconds(utc - offset)} + std::chrono::milliseconds(milliseconds);
}

std::string endDateText(dispatch::Date date) {
  const std::time_t seconds =
      std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
  std::tm fields{};
  gmtime_r(&seconds, &fields);
  // The month as the person's language abbreviates it; English where the
  // environment names no locale this system has.
  locale_t locale = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (!locale) locale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr));
  std::array<char, 64> month{};
  const auto length = locale ? strftime_l(month.data(), month.size(), "%b", &fields, locale) : 0;
  if (locale) freelocale(locale);
  return std::string(month.data(), length) + " " + std::to_string(fields.tm_mday) + ", " +
         std::to_string(fields.tm_year + 1900);
}

long long daysUntil(dispatch::Date now, dispatch::Date end) {
  if (end < now) return -daysUntil(end, now);
  // Days on the calendar of the current time zone: the same time of day n
  // days later, which is 23 or 25 hours away across a daylight-saving change.
  const auto whole = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch());
  const auto fraction = now.time_since_epoch() - whole;
  const std::time_t start = whole.count();
  std::tm local{};
  localtime_r(&start, &local);
  const auto later = [&](long long days) {
    std::tm moved = local;
    moved.tm_mday += static_cast<int>(days);
    moved.tm_isdst = -1;
    return dispatch::Date{std::chrono::seconds(std::mktime(&moved))} + fraction;
  };
  long long days = std::chrono::duration_cast<std::chrono::hours>(end - now).count() / 24;
  while (days > 0 && later(days) > end) --days;
  while (later(days + 1) <= end) ++days;
  return days;
}

}  // namespace vessora
