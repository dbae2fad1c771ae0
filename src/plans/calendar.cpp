/*
 * Implements the working-day calendar on plain day numbers. civil_from_day, date_key and
 * day_of_key convert between day numbers, civil dates and the table's integer keys, and the
 * parsers read date and number texts. Calendar sorts the declarations once, keeps the last one for
 * each day, and stores as prefix sums how much each declared day changes the plain
 * Monday-to-Friday count. count adds those sums to weekdays_between, and advance binary-searches
 * count for the day it reaches.
 */
#include "plans/calendar.hpp"

#include <algorithm>
#include <ctime>
#include <limits>

namespace zu::plans {

namespace {

// Day 0 must be 1970-01-01; weekday_index and weekdays_before rely on it being a Thursday.
static_assert(day_from_civil({1970, 1, 1}) == 0);

// Floor division and remainder, for day numbers before 1970.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // C++ division truncates toward zero, so one is subtracted when there is a remainder and the
  // signs differ. floor_div(-1, 7) is -1 where -1 / 7 is 0, and floor_mod(-1, 7) is 6.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }

// 0 = Monday … 6 = Sunday; 1970-01-01 was a Thursday.
constexpr std::int64_t weekday_index(Day day) { return floor_mod(day + 3, 7); }

static_assert(weekday_index(kZeroDate) == 0, "the zero date is a Monday");

// Weekdays among the days before `day`, counted from a fixed Monday: only
// differences of this function mean anything.
constexpr std::int64_t weekdays_before(Day day) {
  const std::int64_t shifted = day + 3;  // multiples of 7 are Mondays
  // Five weekdays per whole week, plus the days already past in the current week, capped at 5 so
  // that Saturday and Sunday add none. Day 0, a Thursday, gives shifted 3 and so 3 (Monday to
  // Wednesday); day 3, a Sunday, gives 6, capped to 5.
  return 5 * floor_div(shifted, 7) + std::min<std::int64_t>(floor_mod(shifted, 7), 5);
}

bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::int32_t days_in_month(std::int64_t year, std::int32_t month) {
  static constexpr std::int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must be 1 to 12; every caller checks that first.
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// `count` digits at `at`, or -1.
std::int32_t fixed_digits(std::string_view text, std::size_t at, std::size_t count) {
  std::int32_t value = 0;
  // No bounds check here: parse_date has already required ten characters, so every read lies
  // inside the text.
  for (std::size_t i = at; i < at + count; ++i) {
    if (!is_digit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::string zero_padded(std::int64_t value, int width) {
  std::string digits = std::to_string(value);
  // Pads to `width` with leading zeros and leaves longer numbers as they are: 5 at width 2 gives
  // "05", while 12345 at width 4 stays "12345".
  if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// Only type 2 is a working day; every other type counts as a day off.
bool is_working_type(std::int32_t type) { return type == 2; }

}  // namespace

CivilDate civil_from_day(Day day) {
  // Shifts the epoch to 0000-03-01, so each year starts in March and a leap day is the last day of
  // its year. Each 400-year era holds 146097 days.
  const std::int64_t shifted = day + 719468;
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const std::int64_t day_of_era = shifted - era * 146097;
  // Year within the era, corrected for the leap days before it. For day 0: shifted 719468, era 4,
  // day_of_era 135080, year_of_era 369, day_of_year 306 and shifted_month 10, which give month 1,
  // year 1970 and day 1.
  const std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  // Months counted from March become calendar months, and January and February move to the
  // following year.
  const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return CivilDate{static_cast<std::int32_t>(year), static_cast<std::int32_t>(month),
                   static_cast<std::int32_t>(day_of_year - (153 * shifted_month + 2) / 5 + 1)};
}

std::int32_t date_key(Day day) {
  const CivilDate date = civil_from_day(day);
  // 1970-01-01 gives 19700101.
  return date.year * 10000 + date.month * 100 + date.day;
}

std::optional<Day> day_of_key(std::int64_t key) {
  if (key < 0) return std::nullopt;
  const std::int64_t year = key / 10000;
  const auto month = static_cast<std::int32_t>(key / 100 % 100);
  const auto day = static_cast<std::int32_t>(key % 100);
  // Rejects keys that name no date, such as 20230230 (February 2023 has 28 days) or 20231301.
  if (year > 9999 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
    return std::nullopt;
  }
  return day_from_civil({static_cast<std::int32_t>(year), month, day});
}

bool is_weekday(Day day) { return weekday_index(day) < 5; }

Day today_local() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // localtime_r fills `parts` without the shared buffer std::localtime uses, so concurrent calls
  // don't interfere.
  localtime_r(&now, &parts);
  return day_from_civil({parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday});
}

std::optional<Day> parse_date(std::string_view text) {
  auto is_separator = [](char c) { return c == '-' || c == '/'; };
  // Exactly ten characters with separators at positions 4 and 7: "2023/05-01" passes, while
  // "2023-5-01" has nine characters and fails.
  if (text.size() != 10 || !is_separator(text[4]) || !is_separator(text[7])) return std::nullopt;
  const std::int32_t year = fixed_digits(text, 0, 4);
  const std::int32_t month = fixed_digits(text, 5, 2);
  const std::int32_t day = fixed_digits(text, 8, 2);
  // fixed_digits returns -1 for a non-digit, which fails these range checks.
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) {
    return std::nullopt;
  }
  return day_from_civil({year, month, day});
}

Day read_date(std::string_view text) { return parse_date(text).value_or(kZeroDate); }

std::string date_time_text(Day day) {
  const CivilDate date = civil_from_day(day);
  // The year is padded to four digits: year 1 gives "0001-01-01 00:00:00".
  return zero_padded(date.year, 4) + "-" + zero_padded(date.month, 2) + "-" + zero_padded(date.day, 2) + " 00:00:00";
}

std::optional<std::int64_t> parse_whole_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A lone sign leaves nothing to read, so it gives nothing.
  if (text.empty()) return std::nullopt;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t magnitude = 0;
  bool saturated = false;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    const int digit = c - '0';
    // True when magnitude × 10 + digit would exceed the 64-bit maximum. The loop keeps going, so a
    // later non-digit still rejects the text.
    if (magnitude > (kMax - digit) / 10) saturated = true;
    if (!saturated) magnitude = magnitude * 10 + digit;
  }
  // Saturated values become the type's limits. "-9223372036854775808" also saturates and lands on
  // the minimum, which is its exact value.
  if (saturated) return negative ? std::numeric_limits<std::int64_t>::min() : kMax;
  return negative ? -magnitude : magnitude;
}

std::string normalise_import_date(std::string_view text) {
  std::string slashed(text);
  std::replace(slashed.begin(), slashed.end(), '-', '/');
  std::vector<std::string_view> parts;
  std::string_view rest = slashed;
  for (;;) {
    const std::size_t slash = rest.find('/');
    parts.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // Any count of parts other than three comes back with only the dashes replaced: "2023-05" gives
  // "2023/05".
  if (parts.size() != 3) return slashed;
  // The first part is kept as written and the others are padded: "2023/x/7" gives "2023/00/07".
  return std::string(parts[0]) + "/" + zero_padded(parse_whole_number(parts[1]).value_or(0), 2) + "/" +
         zero_padded(parse_whole_number(parts[2]).value_or(0), 2);
}

Calendar::Calendar(const std::vector<Declaration>& in_read_order) {
  std::vector<std::pair<Day, Declaration>> valid;
  valid.reserve(in_read_order.size());
  for (const Declaration& declaration : in_read_order) {
    // Keys that name no date are dropped here, before sorting.
    if (const auto day = day_of_key(declaration.key)) valid.emplace_back(*day, declaration);
  }
  // Stable, so that among declarations of one day the last read comes last.
  std::stable_sort(valid.begin(), valid.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < valid.size(); ++i) {
    // Of several declarations for one day, only the last after the stable sort is kept, and that
    // is the last one read.
    if (i + 1 < valid.size() && valid[i + 1].first == valid[i].first) continue;
    const auto& [day, declaration] = valid[i];
    days_.push_back(day);
    declared_.push_back(declaration);
    // How the declaration changes the week's verdict on that day.
    const int adjustment = (is_working_type(declaration.type) ? 1 : 0) - (is_weekday(day) ? 1 : 0);
    // prefix_ starts as {0}, so it always holds one more entry than days_.
    prefix_.push_back(prefix_.back() + adjustment);
  }
}

bool Calendar::is_working_day(Day day) const {
  // Binary search over the sorted days; an undeclared day falls back to the plain week.
  const auto found = std::lower_bound(days_.begin(), days_.end(), day);
  if (found != days_.end() && *found == day) {
    return is_working_type(declared_[found - days_.begin()].type);
  }
  return is_weekday(day);
}

std::int64_t Calendar::adjustment_up_to(Day day) const {
  // upper_bound counts the declared days on or before `day`, and that count selects the sum of
  // their adjustments.
  return prefix_[std::upper_bound(days_.begin(), days_.end(), day) - days_.begin()];
}

std::int64_t weekdays_between(Day start, Day end) {
  if (start >= end) return 0;
  // Weekdays in (start, end] are the weekdays before end + 1 minus those before start + 1. From
  // Friday day 1 to Monday day 4 this gives 6 − 5 = 1.
  return weekdays_before(end + 1) - weekdays_before(start + 1);
}

std::int64_t Calendar::count(Day start, Day end) const {
  if (start >= end) return 0;
  // The adjustment difference sums exactly the declared days in (start, end], correcting the
  // weekday count for them.
  return weekdays_between(start, end) + adjustment_up_to(end) - adjustment_up_to(start);
}

std::optional<Day> Calendar::advance(Day start, std::int64_t n) const {
  if (n < 1) return std::nullopt;
  // At most one working day per day, so the result is at least n days on.
  if (n > kLastDay - start) return std::nullopt;
  // After the last declaration every week has five working days, which bounds
  // the search: count() never decreases as the end moves later.
  const Day last_declared = days_.empty() ? start : std::max(start, days_.back());
  // `before` is the number of working days up to the last declared day, or 0 when nothing is
  // declared after start.
  const std::int64_t before = count(start, last_declared);
  Day low = start;  // count(start, low) < n
  // Past last_declared every week holds five working days, so (n − before) / 5 + 2 more weeks are
  // enough: 7 remaining gives 3 weeks and 15 working days. Either way count(start, high) ≥ n
  // holds.
  Day high = before >= n ? last_declared : last_declared + ((n - before) / 5 + 2) * 7;
  // Narrows until high is the first day whose count reaches n. count grows only on working days,
  // so that day is a working day.
  while (high - low > 1) {
    const Day middle = low + (high - low) / 2;
    (count(start, middle) >= n ? high : low) = middle;
  }
  // The search can end past 9999-12-31 when its upper bound lay beyond that date.
  if (high > kLastDay) return std::nullopt;
  return high;
}

}  // namespace zu::plans
