/*
 * Reads and writes the holiday calendar as lines of text and moves it into and out of the
 * database. parse_holiday_file splits the text on newlines, trims and checks each line with
 * parse_line, and records every problem with its line number counted from 1. It keeps only the
 * first line given for each date. format_holiday_file writes the keys back as dashed dates.
 * import_holidays compares each day with its stored type in one transaction, inserts or updates as
 * needed and audits each changed row. The counts reach the caller only when that transaction
 * succeeds.
 */
#include "plans/holiday_file.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>

#include "audit/trail.hpp"
#include "plans/calendar.hpp"
#include "plans/sql.hpp"

namespace zu::plans {

namespace {

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  // A line made only of blanks, tabs and carriage returns trims to empty, which the parser then
  // skips.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.append(1, '"').append(text).append(1, '"');
  return out;
}

// Empty when the line is good; otherwise what is wrong with it.
std::string parse_line(std::string_view line, HolidayLine& out) {
  const auto comma = line.find(',');
  if (comma == std::string_view::npos) return "expected date,type";
  const std::string_view date = trim(line.substr(0, comma));
  const std::string_view type = trim(line.substr(comma + 1));
  const auto day = parse_date(date);
  if (!day) return quoted(date) + " is not a date written YYYY-MM-DD or YYYY/MM/DD";
  int value = 0;
  // from_chars must consume the whole type text: "1x" stops early and an empty text fails, so both
  // are reported. Only 1 and 2 pass.
  const auto [end, ec] = std::from_chars(type.data(), type.data() + type.size(), value);
  if (ec != std::errc() || end != type.data() + type.size() || (value != 1 && value != 2)) {
    return "type must be 1 (day off) or 2 (working day), not " + quoted(type);
  }
  // The key ignores which separator was used, so the same day written with "-" and with "/" is
  // caught as a duplicate.
  out = {date_key(*day), value};
  return {};
}

}  // namespace

std::vector<HolidayLine> parse_holiday_file(std::string_view text, std::vector<std::string>& errors) {
  std::vector<HolidayLine> days;
  std::map<std::int32_t, int> first_line_of;
  int number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    // Without a newline, the rest of the text is the last line and the loop ends. A trailing
    // newline also ends it, without counting an extra empty line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (line.empty() || (number == 1 && line == "date,type")) continue;
    HolidayLine day;
    if (std::string problem = parse_line(line, day); !problem.empty()) {
      errors.push_back("line " + std::to_string(number) + ": " + problem);
      continue;
    }
    // emplace keeps the first line number of a key. A repeat is reported against the line where
    // the date first appeared, and only that first entry is kept.
    const auto [seen, added] = first_line_of.emplace(day.key, number);
    if (!added) {
      errors.push_back("line " + std::to_string(number) + ": the date is already on line " +
                       std::to_string(seen->second));
      continue;
    }
    days.push_back(day);
  }
  return days;
}

std::string format_holiday_file(const std::vector<HolidayLine>& days) {
  std::string out;
  for (const HolidayLine& day : days) {
    char line[32];
    // The key is split by integer division: key 12340506 gives year 1234, month 12340506 / 100 %
    // 100 = 5 and day 6, written "1234-05-06".
    std::snprintf(line, sizeof line, "%04d-%02d-%02d,%d\n", day.key / 10000, day.key / 100 % 100, day.key % 100,
                  day.type);
    out += line;
  }
  return out;
}

namespace {

std::string iso_day(std::int32_t key) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", key / 10000, key / 100 % 100, key % 100);
  return text;
}

// The audit trail's record of a declared day.
std::string audited_day(std::int32_t key, std::int32_t type) {
  return "{\"day\":\"" + iso_day(key) + "\",\"type\":" + std::to_string(type) + "}";
}

// A day whose row the import adds (no `stored`) or changes. The table's key
// is the day itself.
audit::Entry day_change(const HolidayLine& day, std::optional<std::int32_t> stored) {
  return audit::row_change({"cli", "--holidays-import"}, "holiday", std::to_string(day.key), iso_day(day.key),
                           stored ? std::optional<std::string>(audited_day(day.key, *stored)) : std::nullopt,
                           audited_day(day.key, day.type));
}

}  // namespace

db::Result import_holidays(db::Pool& db, const std::vector<HolidayLine>& days, HolidayChanges& changes) {
  // Counting into a local copy leaves `changes` untouched when any statement or the commit fails.
  HolidayChanges counted;
  db::Result error = db.transaction([&](db::Transaction& tx) -> db::Result {
    std::vector<audit::Entry> changed;
    for (const HolidayLine& day : days) {
      std::optional<std::int32_t> stored;
      if (auto e =
              tx.query(sql::kSelectHolidayType, {day.key}, [&](db::Row& row) { stored = row.integer_or_zero(0); })) {
        return e;
      }
      if (!stored) {
        if (auto e = tx.exec(sql::kInsertHoliday, {day.key, day.type})) return e;
        ++counted.added;
      } else if (*stored != day.type) {
        if (auto e = tx.exec(sql::kUpdateHolidayType, {day.type, day.key})) return e;
        ++counted.replaced;
      } else {
        ++counted.unchanged;
        // Unchanged days get no audit entry, so the trail records only inserted rows and changed
        // types.
        continue;
      }
      changed.push_back(day_change(day, stored));
    }
    // The audit entries are written in the same transaction, so a failure here also rolls back the
    // holiday rows.
    return audit::record(tx, std::move(changed));
  });
  if (!error) changes = counted;
  return error;
}

db::Result export_holidays(db::Pool& db, std::vector<HolidayLine>& out) {
  // `out` is cleared first, so its rows come only from this query, even when the query fails
  // partway.
  out.clear();
  return db.query(sql::kSelectAllHolidays, {}, [&](db::Row& row) {
    out.push_back({row.integer_or_zero(0), row.integer_or_zero(1)});
  });
}

}  // namespace zu::plans
