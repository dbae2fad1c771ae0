// Date reading and normalisation, and the working-day calendar. Dates read
// back as they were written, normalising twice changes nothing more, and the
// calendar's counts and advances agree with a day-by-day walk.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.hpp"
#include "plans/calendar.hpp"

namespace {

using namespace zu::plans;

// Parsing and reading must agree, with kZeroDate standing in when parse_date refuses the text. A
// parsed day must come back through its key and through the first ten characters of its date-time
// text. Normalising an import date must change nothing the second time and leave no '-'.
// parse_whole_number runs on the same text only so that a crash in it is caught; its result is not
// checked.
void check_date_text(const std::string& text) {
  const std::optional<Day> day = parse_date(text);
  FUZZ_CHECK(read_date(text) == day.value_or(kZeroDate));
  if (day) {
    FUZZ_CHECK(day_of_key(date_key(*day)) == *day);
    FUZZ_CHECK(parse_date(date_time_text(*day).substr(0, 10)) == *day);
  }
  const std::string once = normalise_import_date(text);
  FUZZ_CHECK(normalise_import_date(once) == once);
  FUZZ_CHECK(once.find('-') == std::string::npos);
  parse_whole_number(text);
}

void check_calendar(ByteReader& input) {
  // The upper bound keeps every day built below, at most base + 400, inside the calendar's range.
  const Day base = input.number(kZeroDate, kLastDay - 800);
  std::vector<Declaration> declared;
  const std::int64_t count = input.number(0, 40);
  for (std::int64_t i = 0; i < count; ++i) {
    const Day day = base + input.number(-5, 400);
    // The key is either the day's real key or any 32-bit number, so declarations that match no day
    // are read as well.
    const std::int64_t key = input.flag() ? date_key(day) : input.number(INT32_MIN, INT32_MAX);
    declared.push_back({key, static_cast<std::int32_t>(input.number(0, 3))});
  }
  const Calendar calendar(declared);
  const Day start = base + input.number(0, 30);
  const Day end = start + input.number(-10, 370);
  std::int64_t walked = 0;
  // The walk counts the working days in (start, end]: start is left out and end is counted. When
  // end is at or before start it counts zero, so count must also give 0 there.
  for (Day d = start + 1; d <= end; ++d) walked += calendar.is_working_day(d) ? 1 : 0;
  FUZZ_CHECK(calendar.count(start, end) == walked);

  const std::int64_t n = input.number(1, 200);
  // advance may give no day, and then nothing is checked. A reached day must be later than start,
  // a working day, and exactly n working days after start.
  const std::optional<Day> reached = calendar.advance(start, n);
  if (reached) {
    FUZZ_CHECK(*reached > start && calendar.is_working_day(*reached));
    FUZZ_CHECK(calendar.count(start, *reached) == n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader input(data, size);
  check_date_text(input.text(64));
  check_calendar(input);
  return 0;
}
