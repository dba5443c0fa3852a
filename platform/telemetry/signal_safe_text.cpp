/*
 * Formats numbers, times and file names straight into buffers the caller provides. Each writer
 * returns the position after its last character, so calls chain; the file name writer instead ends
 * its text with a NUL. No writer checks the room left, so the caller must size the buffer.
 */
#include "platform/telemetry/signal_safe_text.h"

#include <atomic>

namespace vessora::telemetry {

char* writeDecimal(char* out, unsigned long long value, int width) {
  // Twenty digits hold the largest 64-bit value. They are collected from the lowest up and copied
  // out in reverse.
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int pad = width - count; pad > 0; --pad) *out++ = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* writeHex(char* out, std::uintptr_t value) {
  *out++ = '0';
  *out++ = 'x';
  // Finds the highest nonzero digit: 0x1f gives shift 4, then writes "1" and "f". Zero keeps shift
  // 0 and writes one "0".
  int shift = 0;
  while (shift + 4 < static_cast<int>(sizeof value * 8) && (value >> (shift + 4)) != 0) shift += 4;
  for (; shift >= 0; shift -= 4) *out++ = "0123456789abcdef"[(value >> shift) & 0xf];
  return out;
}

char* writeUtcTimestamp(char* out, long long ms) {
  constexpr long long kDay = 86'400'000;
  // Rounds down before 1970 too: -1 ms is day -1 with 86'399'999 ms left, hence 23:59:59.999.
  const long long days = ms >= 0 ? ms / kDay : -((-ms + kDay - 1) / kDay);
  const long long ofDay = ms - days * kDay;
  // The proleptic Gregorian date of a day count, computed in 400-year eras
  // that start on 1 March so leap days fall at the end of a year.
  const long long shifted = days + 719'468;
  // For 1'700'000'000'000 ms, day 19'675 shifts to 739'143: era 5, day 8'658 of it, year 23, day
  // 258, month 8 from March, so 2023-11-14.
  const long long era = (shifted >= 0 ? shifted : shifted - 146'096) / 146'097;
  const long long dayOfEra = shifted - era * 146'097;
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long monthFromMarch = (5 * dayOfYear + 2) / 153;
  const long long day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const long long month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

  const auto put = [&out](long long value, int width) { out = writeDecimal(out, static_cast<unsigned long long>(value), width); };
  put(year, 4);
  *out++ = '-';
  put(month, 2);
  *out++ = '-';
  put(day, 2);
  *out++ = 'T';
  put(ofDay / 3'600'000, 2);
  *out++ = ':';
  put(ofDay / 60'000 % 60, 2);
  *out++ = ':';
  put(ofDay / 1000 % 60, 2);
  *out++ = '.';
  put(ofDay % 1000, 3);
  *out++ = 'Z';
  return out;
}

void writeEventFileName(char* out, long long ms, std::string_view eventId) {
  static std::atomic<unsigned long long> sequence = 0;
  static_assert(std::atomic<unsigned long long>::is_always_lock_free, "used from a signal handler");
  out = writeDecimal(out, static_cast<unsigned long long>(ms < 0 ? 0 : ms), 20);
  *out++ = '-';
  // The remainder keeps the field at ten digits, so the name cannot outgrow its buffer.
  out = writeDecimal(out, sequence.fetch_add(1) % 10'000'000'000ULL, 10);
  *out++ = '-';
  for (std::size_t i = 0; i < eventId.size() && i < kEventIdLength; ++i) *out++ = eventId[i];
  for (char c : std::string_view(".json")) *out++ = c;
  *out = '\0';
}

}  // namespace vessora::telemetry
