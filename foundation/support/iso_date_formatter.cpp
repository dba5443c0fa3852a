/*
 * Converts between fixed-form ISO times and dates without any locale or time zone of the system.
 * Reading moves a cursor strictly left to right through the text and gives up at the first part
 * that does not fit; ranges and the calendar day are checked once all parts are read, and the
 * offset is then subtracted to reach UTC. Writing goes the other way and ends in GMT.
 */
#include "foundation/support/iso_date_formatter.h"

#include <chrono>
#include <cstdio>

namespace vessora {

namespace {

using namespace std::chrono;

// A cursor over text it does not own. A failed take() leaves the position alone, so alternatives
// can be tried in turn; a failed number() has already consumed the digits it saw.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool done() const { return at_ == text_.size(); }
  bool peek(char c) const { return at_ < text_.size() && text_[at_] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++at_;
    return true;
  }
  bool take(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  // Between `least` and `most` decimal digits; `count` tells how many.
  std::optional<int> number(int least, int most, int* count = nullptr) {
    int value = 0;
    int digits = 0;
    while (digits < most && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      value = value * 10 + (text_[at_++] - '0');
      ++digits;
    }
    if (count) *count = digits;
    if (digits < least) return std::nullopt;
    return value;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Hours with optional minutes, as "+02:00", "+0200", "+2" or "+02".
std::optional<minutes> offset(Reader& in) {
  const int sign = in.take('+') ? 1 : in.take('-') ? -1 : 0;
  if (sign == 0) return std::nullopt;
  int hourDigits = 0;
  const auto h = in.number(1, 2, &hourDigits);
  if (!h || *h > 23) return std::nullopt;
  int m = 0;
  // Minutes follow a colon, or two hour digits with text left over. "+2" and "+02" end after the
  // hours, "+0200" goes on to the minutes, and "+200" fails because "20" is taken as hours and one
  // digit remains.
  if (in.take(':') || (hourDigits == 2 && !in.done())) {
    const auto parsed = in.number(2, 2);
    if (!parsed || *parsed > 59) return std::nullopt;
    m = *parsed;
  }
  return minutes(sign * (*h * 60 + m));
}

std::optional<minutes> zone(Reader& in) {
  if (in.take('Z')) return minutes(0);
  // "UTC" is tried before "UT", which would match its first two letters and leave a stray "C".
  // With text left, as in "GMT+2", the rest is read as an offset.
  if (in.take("GMT") || in.take("UTC") || in.take("UT")) {
    if (in.done()) return minutes(0);
  }
  return offset(in);
}

}  // namespace

std::optional<dispatch::Date> IsoDateFormatter::date(std::string_view text) const {
  Reader in(text);
  const auto y = in.number(4, 4);
  if (!y || !in.take('-')) return std::nullopt;
  const auto mo = in.number(1, 2);
  if (!mo || !in.take('-')) return std::nullopt;
  const auto d = in.number(1, 2);
  if (!d || !in.take('T')) return std::nullopt;
  const auto h = in.number(1, 2);
  if (!h || !in.take(':')) return std::nullopt;
  const auto mi = in.number(1, 2);
  if (!mi || !in.take(':')) return std::nullopt;
  const auto s = in.number(1, 2);
  if (!s || !in.take('.')) return std::nullopt;
  // Fractions are left-aligned: ".5" is half a second; past milliseconds
  // digits are read and dropped.
  int fractionDigits = 0;
  auto fraction = in.number(1, 3, &fractionDigits);
  if (!fraction) return std::nullopt;
  // One digit is scaled twice, so ".5" gives 5, then 50, then 500 milliseconds.
  for (int i = fractionDigits; i < 3; ++i) *fraction *= 10;
  while (in.number(1, 1)) {
  }
  const auto shift = zone(in);
  if (!shift || !in.done()) return std::nullopt;

  const year_month_day day{year(*y), month(static_cast<unsigned>(*mo)), std::chrono::day(static_cast<unsigned>(*d))};
  if (!day.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  const auto local = sys_days(day) + hours(*h) + minutes(*mi) + seconds(*s) + milliseconds(*fraction);
  // Local time is ahead of UTC by the offset: 14:34 at +02:00 less 120 minutes is 12:34.
  return time_point_cast<dispatch::Date::duration>(local - *shift);
}

std::string IsoDateFormatter::string(dispatch::Date date) const {
  // Both steps round down and not towards zero, so a time before 1970 keeps a non-negative time of
  // day: one millisecond before the epoch is 23:59:59.999 on the day before.
  const auto ms = floor<milliseconds>(date);
  const auto dayStart = floor<days>(ms);
  const year_month_day day{dayStart};
  const hh_mm_ss time{ms - dayStart};
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03dGMT", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return buffer;
}

const IsoDateFormatter& isoDateFormatter() {
  static const IsoDateFormatter formatter;
  return formatter;
}

}  // namespace vessora
