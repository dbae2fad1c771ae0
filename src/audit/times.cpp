/*
 * Converts the trail's times between stored UTC text and the service's local time. utc_text and
 * utc_now format seconds and milliseconds as fixed-width UTC text. local_span parses a local date
 * or date-time and turns it into seconds with mktime, refusing days or times that mktime had to
 * normalise. local_time_of reads stored UTC text back with timegm and renders it with localtime_r.
 * Both parsers read fields at fixed offsets through read_digits, whose -1 makes their range checks
 * fail.
 */
#include "audit/times.hpp"

#include <array>
#include <chrono>
#include <cstdio>

namespace zu::audit {

namespace {

// Reads exactly `digits` decimal digits at `at`; -1 when they aren't there.
int read_digits(std::string_view text, std::size_t at, std::size_t digits) {
  // The bounds check comes first, so callers may read fields at fixed offsets of text that is too
  // short; the -1 then fails their range checks.
  if (at + digits > text.size()) return -1;
  int value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    // At most four digits are read, so value stays below 10,000 and cannot overflow.
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The seconds of local time `parts`; nullopt when mktime would move any field
// (a 30th of February, a 25th hour).
std::optional<std::time_t> local_seconds(std::tm parts) {
  std::tm normalised = parts;
  // -1 lets mktime decide whether daylight saving applies, rather than trusting the caller's flag,
  // which could shift the result by an hour.
  normalised.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&normalised);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  // mktime normalises out-of-range fields, so 2026-02-30 comes back as 2026-03-02. Any changed
  // field therefore means the input named no such day or time. A local time skipped by a clock
  // change moves too, and is refused.
  if (normalised.tm_year != parts.tm_year || normalised.tm_mon != parts.tm_mon || normalised.tm_mday != parts.tm_mday ||
      normalised.tm_hour != parts.tm_hour || normalised.tm_min != parts.tm_min || normalised.tm_sec != parts.tm_sec) {
    return std::nullopt;
  }
  return seconds;
}

}  // namespace

std::string utc_text(std::time_t seconds, int millis) {
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return text.data();
}

std::string utc_now() {
  const auto now = std::chrono::system_clock::now();
  // This is the millisecond within the current second: 1,700,000,000,123 ms gives 123.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return utc_text(std::chrono::system_clock::to_time_t(now), static_cast<int>(millis));
}

std::optional<LocalSpan> local_span(std::string_view text) {
  // 10 characters is "YYYY-MM-DD" and 19 is "YYYY-MM-DD HH:MM:SS"; every other length is refused
  // before any field is read.
  if (text.size() != 10 && text.size() != 19) return std::nullopt;
  std::tm parts{};
  const int year = read_digits(text, 0, 4);
  const int month = read_digits(text, 5, 2);
  const int day = read_digits(text, 8, 2);
  // A -1 from read_digits fails these checks too. A month over 12 or a day past the month's end
  // gets through here and is refused by local_seconds.
  if (year < 1970 || month < 1 || day < 1 || text[4] != '-' || text[7] != '-') return std::nullopt;
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  const bool date_only = text.size() == 10;
  if (!date_only) {
    parts.tm_hour = read_digits(text, 11, 2);
    parts.tm_min = read_digits(text, 14, 2);
    parts.tm_sec = read_digits(text, 17, 2);
    if (text[10] != ' ' || text[13] != ':' || text[16] != ':' || parts.tm_hour < 0 || parts.tm_min < 0 ||
        parts.tm_sec < 0) {
      return std::nullopt;
    }
  }
  const std::optional<std::time_t> first = local_seconds(parts);
  if (!first) return std::nullopt;
  // A date-time spans exactly its own second, [t, t+1).
  if (!date_only) return LocalSpan{*first, *first + 1};
  // The next local midnight: a day isn't always 86,400 seconds where clocks change.
  std::tm next = parts;
  // mktime normalises day 32 into the next month, so the last day of any month or year still ends
  // at the right midnight.
  next.tm_mday += 1;
  next.tm_isdst = -1;
  const std::time_t past = std::mktime(&next);
  if (past == static_cast<std::time_t>(-1)) return std::nullopt;
  return LocalSpan{*first, past};
}

std::string local_time_of(std::string_view at) {
  // "YYYY-MM-DDTHH:MM:SS.mmmZ"
  std::tm utc{};
  // A field that can't be read gives -1 (-1901 for the year), which fails the check below.
  utc.tm_year = read_digits(at, 0, 4) - 1900;
  utc.tm_mon = read_digits(at, 5, 2) - 1;
  utc.tm_mday = read_digits(at, 8, 2);
  utc.tm_hour = read_digits(at, 11, 2);
  utc.tm_min = read_digits(at, 14, 2);
  utc.tm_sec = read_digits(at, 17, 2);
  // Anything but the exact 24-character form that utc_text writes is returned unchanged rather
  // than refused.
  if (at.size() != 24 || at[10] != 'T' || at.back() != 'Z' || utc.tm_year < 70 || utc.tm_mon < 0 || utc.tm_mday < 1 ||
      utc.tm_hour < 0 || utc.tm_min < 0 || utc.tm_sec < 0) {
    return std::string(at);
  }
  // timegm reads the fields as UTC, where mktime would read them as local time.
  const std::time_t seconds = timegm(&utc);
  std::tm local{};
  localtime_r(&seconds, &local);
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text.data();
}

}  // namespace zu::audit
