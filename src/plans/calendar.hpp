#pragma once
// The working-day calendar: date texts, date keys, and the working-day count
// and advance over the declared days off and working days of table `holiday`.
//
// Days are whole calendar days, so a step is always to the next date, never
// 24 hours of elapsed time that a daylight-saving change could keep on the
// same date. Counts and advances don't walk the days: they use the weekday
// arithmetic plus prefix sums over the declared days, so a count costs a
// binary search whatever the distance (from year 1 to today included).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zu::plans {

// A calendar day: days since 1970-01-01 in the proleptic Gregorian calendar.
using Day = std::int64_t;

struct CivilDate {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
};

// Proleptic Gregorian day numbers, after H. Hinnant's days_from_civil.
constexpr Day day_from_civil(const CivilDate& date) {
  const std::int64_t month = date.month;
  const std::int64_t year = date.year - (month <= 2 ? 1 : 0);
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + date.day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}
CivilDate civil_from_day(Day day);

// What an unreadable date text stands for: 1 January of year 1, a Monday.
inline constexpr Day kZeroDate = day_from_civil({1, 1, 1});
// Results after this day can't be written as a four-digit year.
inline constexpr Day kLastDay = day_from_civil({9999, 12, 31});

// year × 10000 + month × 100 + day, the form of column `day` of `holiday`.
std::int32_t date_key(Day day);
// The day a key names, or nothing for a key that names no real date.
std::optional<Day> day_of_key(std::int64_t key);

// Monday to Friday.
bool is_weekday(Day day);

// Today's date in the service's local time zone.
Day today_local();

// "YYYY-MM-DD" or "YYYY/MM/DD" (separators may be mixed), nothing else: a
// one-digit month or day, a time of day or a date that doesn't exist fails.
std::optional<Day> parse_date(std::string_view text);
// As parse_date, with the zero date for text that can't be read.
Day read_date(std::string_view text);

// "YYYY-MM-DD 00:00:00", the service's time layout at the start of a day.
std::string date_time_text(Day day);

// A whole decimal number with an optional sign, as clients send counts.
// Digits beyond the 64-bit range saturate; anything else gives nothing.
std::optional<std::int64_t> parse_whole_number(std::string_view text);

// The import's date normalisation: "-" becomes "/", and a text of exactly
// three parts is rebuilt as "%s/%02d/%02d" (a part that isn't a whole number
// counts as 0); "2023-5-1" gives "2023/05/01".
std::string normalise_import_date(std::string_view text);

// One row of table `holiday`.
struct Declaration {
  std::int64_t key = 0;   // date key
  std::int32_t type = 0;  // 2 = working day; 1 and anything else = day off
};

// The declared days, sorted once; days not declared follow the week.
class Calendar {
 public:
  Calendar() = default;
  // Declarations in the order read: a later one of the same day wins. Keys
  // that name no real date can't match any day and are dropped.
  explicit Calendar(const std::vector<Declaration>& in_read_order);

  bool is_working_day(Day day) const;

  // Working days after `start` up to and including `end`; 0 when `start` is
  // not before `end`.
  std::int64_t count(Day start, Day end) const;

  // The day reached after `n` ≥ 1 working days counted from the day after
  // `start`: always a working day. Nothing when it would lie after 9999-12-31.
  std::optional<Day> advance(Day start, std::int64_t n) const;

  // The declarations kept, by date: (key, type).
  const std::vector<Declaration>& declarations() const { return declared_; }

 private:
  std::int64_t adjustment_up_to(Day day) const;

  std::vector<Declaration> declared_;
  std::vector<Day> days_;                // declared days, ascending
  std::vector<std::int64_t> prefix_{0};  // prefix_[i]: sum of the first i adjustments
};

// Weekdays after `start` up to and including `end` (0 when start ≥ end).
std::int64_t weekdays_between(Day start, Day end);

}  // namespace zu::plans
