#pragma once
// The trail's times: stored in UTC as ISO 8601 text, which orders as the
// times do; asked for and shown in the service's local time.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace zu::audit {

// "2026-12-16T14:05:37.123Z" for `seconds` since 1970 and `millis`.
std::string utc_text(std::time_t seconds, int millis = 0);

// Now, as `at` reads it.
std::string utc_now();

// A local date "YYYY-MM-DD" or date-time "YYYY-MM-DD HH:MM:SS" as a bound of
// a time range. `first` is the bound's first second; `past` the first second
// after it (the next day for a date, the next second for a date-time), so an
// inclusive range is [first of `from`, past of `to`). nullopt when the text is
// neither form or names no such day or time.
struct LocalSpan {
  std::time_t first = 0;
  std::time_t past = 0;
};
std::optional<LocalSpan> local_span(std::string_view text);

// A stored `at` in local time, "2026-12-16 22:05:37"; the text itself when it
// can't be read.
std::string local_time_of(std::string_view at);

}  // namespace zu::audit
