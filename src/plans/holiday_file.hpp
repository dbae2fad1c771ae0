#pragma once
// The holiday calendar as a file: lines "date,type" with dates written
// YYYY-MM-DD or YYYY/MM/DD and type 1 (day off) or 2 (working day).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"

namespace zu::plans {

struct HolidayLine {
  std::int32_t key = 0;  // date key, year × 10000 + month × 100 + day
  std::int32_t type = 0;
};

// Parses a whole file. An optional first line "date,type" is a heading; blank
// lines are skipped. Every bad line is reported in `errors` as "line N: ...";
// a date given twice is an error too.
std::vector<HolidayLine> parse_holiday_file(std::string_view text, std::vector<std::string>& errors);

// "YYYY-MM-DD,type" lines, one per declared day, by date.
std::string format_holiday_file(const std::vector<HolidayLine>& days);

struct HolidayChanges {
  int added = 0;
  int replaced = 0;
  int unchanged = 0;
};

// Adds the days that are not declared yet and replaces the type of those that
// are, in one transaction: either all of them or none.
db::Result import_holidays(db::Pool& db, const std::vector<HolidayLine>& days, HolidayChanges& changes);

// Every declared day, by date.
db::Result export_holidays(db::Pool& db, std::vector<HolidayLine>& out);

}  // namespace zu::plans
