// The working-day calendar: date reading, the import's normalisation, and the
// count and advance, checked against a day-by-day walk over many random ranges.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>

#include "plans/calendar.hpp"

namespace {

using namespace zu::plans;
namespace chr = std::chrono;

Day day(int year, int month, int d) { return day_from_civil({year, month, d}); }

// read_date takes only a four-digit year and two-digit month and day, with '/' or '-' in any mix
// between them. Any other text, including a trailing time, an impossible date, full-width digits,
// a leading space or a sign, yields kZeroDate. Because "0001-01-01" also yields kZeroDate, a real
// first day cannot be told apart from a failed read.
TEST(PlanDates, ReadsOnlyFullDatesAndGivesTheZeroDateOtherwise) {
  struct Case {
    const char* text;
    Day expected;
  } cases[] = {
      {"2023/05/08", day(2023, 5, 8)},
      {"2023-05-08", day(2023, 5, 8)},
      {"2023/05-08", day(2023, 5, 8)},
      {"2024-02-29", day(2024, 2, 29)},
      {"0001-01-01", kZeroDate},
      {"9999/12/31", kLastDay},
      {"2023-5-8", kZeroDate},
      {"23-05-08", kZeroDate},
      {"2023-05-08 10:00:00", kZeroDate},
      {"2023-13-01", kZeroDate},
      {"2023-02-29", kZeroDate},
      {"2023-02-30", kZeroDate},
      {"2023-04-31", kZeroDate},
      {"2023-00-10", kZeroDate},
      {"2023-05-00", kZeroDate},
      {"", kZeroDate},
      {"2023.05.08", kZeroDate},
      {"２０２３-05-08", kZeroDate},
      {" 2023-05-08", kZeroDate},
      {"+023-05-08", kZeroDate},
  };
  // The input text is streamed into the failure message, so a failing row names itself.
  for (const Case& c : cases) EXPECT_EQ(read_date(c.text), c.expected) << c.text;
}

// date_key packs a day as yyyymmdd, for example 2023-05-01 gives 2023*10000 + 5*100 + 1 =
// 20230501. day_of_key undoes this and returns nullopt for any key that names no real date.
TEST(PlanDates, ZeroDateIsAMondayAndKeysAndTextsRoundTrip) {
  EXPECT_TRUE(is_weekday(kZeroDate));
  EXPECT_FALSE(is_weekday(kZeroDate - 1));  // 31 December of year 0, a Sunday
  EXPECT_EQ(date_key(kZeroDate), 10101);
  EXPECT_EQ(date_time_text(kZeroDate), "0001-01-01 00:00:00");
  EXPECT_EQ(date_key(day(2023, 5, 1)), 20230501);
  EXPECT_EQ(day_of_key(20230501), day(2023, 5, 1));
  EXPECT_EQ(day_of_key(20240229), day(2024, 2, 29));
  // These keys are rejected: 29 February of a common year, month 13, day 0, zero, a negative key,
  // and 100000101, whose year would need five digits.
  for (std::int64_t bad : {20230229LL, 20231301LL, 20230100LL, 0LL, -20230501LL, 100000101LL}) {
    EXPECT_EQ(day_of_key(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(date_time_text(day(2023, 5, 8)), "2023-05-08 00:00:00");
  // 1600 is divisible by 400, so it is a leap year and its 29 February survives the round trip.
  EXPECT_EQ(civil_from_day(day(1600, 2, 29)).day, 29);
}

// Out-of-range values saturate to the int64 limits rather than failing. Leading zeros and a single
// sign are accepted, but whitespace, decimals, exponents and hex are not.
TEST(PlanDates, WholeNumbersTakeASignAndSaturate) {
  EXPECT_EQ(parse_whole_number("3"), 3);
  EXPECT_EQ(parse_whole_number("+3"), 3);
  EXPECT_EQ(parse_whole_number("-2"), -2);
  EXPECT_EQ(parse_whole_number("007"), 7);
  EXPECT_EQ(parse_whole_number("99999999999999999999999"), INT64_MAX);
  EXPECT_EQ(parse_whole_number("-99999999999999999999999"), INT64_MIN);
  for (const char* bad : {"", "+", "-", "3.0", " 3", "3 ", "abc", "1e3", "0x10"}) {
    EXPECT_EQ(parse_whole_number(bad), std::nullopt) << bad;
  }
}

// A date in three parts is joined with '/' and its month and day are padded to two digits. A part
// that does not read as a whole number becomes "00", as with "a/b/c", "2023//7" and "1 8:00". A
// wider part such as "123" keeps its width, and a four-part text passes through unchanged.
TEST(PlanDates, ImportNormalisationPadsMonthAndDayOfThreePartDates) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2023-5-1", "2023/05/01"},
      {"2023/5/1", "2023/05/01"},
      {"2023/05/01", "2023/05/01"},
      {"2023-05", "2023/05"},
      {"20230501", "20230501"},
      {"2023-5-1 8:00", "2023/05/00"},
      {"", ""},
      {"23-1-2", "23/01/02"},
      {"2023//7", "2023/00/07"},
      {"2023/123/4", "2023/123/04"},
      {"a/b/c", "a/00/00"},
      {"2023/+5/1", "2023/05/01"},
      {"2023/5/1/2", "2023/5/1/2"},
      {"2023-5/1", "2023/05/01"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalise_import_date(c.in), c.out) << c.in;
}

// count(a, b) counts the working days after a, up to and including b. Friday 5 May to Monday 8 May
// gives 1, and an equal or reversed range gives 0. advance(d, n) returns the n-th working day
// after d.
TEST(WorkingDays, CountsAndAdvancesOverTheWeekAndDeclaredDays) {
  const Calendar empty;
  EXPECT_EQ(empty.count(day(2023, 5, 5), day(2023, 5, 8)), 1);
  EXPECT_EQ(empty.count(day(2023, 5, 8), day(2023, 5, 8)), 0);
  EXPECT_EQ(empty.count(day(2023, 5, 9), day(2023, 5, 8)), 0);
  EXPECT_EQ(empty.count(day(2023, 5, 8), day(2023, 5, 15)), 5);
  EXPECT_EQ(empty.advance(day(2023, 5, 5), 1), day(2023, 5, 8));
  EXPECT_EQ(empty.advance(day(2023, 5, 8), 5), day(2023, 5, 15));
  // kZeroDate is a Monday, so three working days on from it is Thursday, kZeroDate + 3, with no
  // weekend in between.
  EXPECT_EQ(empty.advance(kZeroDate, 3), kZeroDate + 3);

  // Only declared type 2 makes a day a working day. Here Monday 8 May is off, Saturday 6 May is
  // working, and Sunday 7 May, declared with type 7, is off.
  const Calendar declared({{20230508, 1}, {20230506, 2}, {20230507, 7}});
  EXPECT_FALSE(declared.is_working_day(day(2023, 5, 8)));
  EXPECT_TRUE(declared.is_working_day(day(2023, 5, 6)));
  EXPECT_FALSE(declared.is_working_day(day(2023, 5, 7)));  // any type but 2 is a day off
  EXPECT_EQ(declared.advance(day(2023, 5, 5), 1), day(2023, 5, 6));
  // With only Monday off, the step from Friday skips Saturday, Sunday and Monday and lands on
  // Tuesday 9 May.
  EXPECT_EQ(Calendar({{20230508, 1}}).advance(day(2023, 5, 5), 1), day(2023, 5, 9));

  // Of two declarations of one day the later read wins; keys of no real day are dropped.
  const Calendar twice({{20230508, 2}, {20230508, 1}, {20230230, 2}});
  // The later row, type 1, overrides the earlier type 2, so Monday is off. Key 20230230 names no
  // real day and is dropped, which leaves one declaration.
  EXPECT_FALSE(twice.is_working_day(day(2023, 5, 8)));
  EXPECT_EQ(twice.declarations().size(), 1u);
}

TEST(WorkingDays, AdvanceStopsAtTheLastWritableDay) {
  const Calendar empty;
  EXPECT_EQ(empty.advance(day(9999, 12, 30), 1), day(9999, 12, 31));
  EXPECT_EQ(empty.advance(day(9999, 12, 31), 1), std::nullopt);
  EXPECT_EQ(empty.advance(day(2023, 5, 5), INT64_MAX), std::nullopt);
  EXPECT_EQ(empty.advance(kZeroDate, 4'000'000), std::nullopt);
  // Every working day from year 1 to 9999, but not one more.
  const std::int64_t all = empty.count(kZeroDate, kLastDay);
  // Advancing by the full count lands exactly on kLastDay, so that day is itself a working day.
  EXPECT_EQ(empty.advance(kZeroDate, all), kLastDay);
  EXPECT_EQ(empty.advance(kZeroDate, all + 1), std::nullopt);
}

// ---- the day-by-day definition ----------------------------------------------

chr::sys_days to_sys(Day d) { return chr::sys_days{chr::days{d}}; }

// reference_key is built through std::chrono's year_month_day rather than date_key. It treats a
// Day as a count of days on the sys_days epoch.
std::int64_t reference_key(Day d) {
  const chr::year_month_day date{to_sys(d)};
  return static_cast<int>(date.year()) * 10000LL + static_cast<unsigned>(date.month()) * 100 +
         static_cast<unsigned>(date.day());
}

// The map a calculation loads: declarations after the start day, later rows winning.
std::map<std::int64_t, std::int32_t> reference_map(const std::vector<Declaration>& rows, Day start) {
  std::map<std::int64_t, std::int32_t> map;
  for (const Declaration& row : rows) {
    // Keys at or before start's key are left out, since a walk only looks at later days. Assigning
    // in row order lets later duplicates win. Keys of no real date stay in the map but never match
    // a real day.
    if (row.key > reference_key(start)) map[row.key] = row.type;
  }
  return map;
}

// A declared day is working only with type 2. An undeclared day is working from Monday to Friday.
bool reference_working(const std::map<std::int64_t, std::int32_t>& map, Day d) {
  const auto found = map.find(reference_key(d));
  if (found != map.end()) return found->second == 2;
  const chr::weekday weekday{to_sys(d)};
  return weekday != chr::Saturday && weekday != chr::Sunday;
}

std::int64_t reference_count(const std::vector<Declaration>& rows, Day start, Day end) {
  const auto map = reference_map(rows, start);
  std::int64_t counted = 0;
  // The walk steps first and tests after, so start is never counted and end is. If end is not
  // after start, the loop never runs and the count is 0.
  for (Day current = start; reference_key(current) < reference_key(end);) {
    ++current;
    if (reference_working(map, current)) ++counted;
  }
  return counted;
}

Day reference_advance(const std::vector<Declaration>& rows, Day start, std::int64_t n) {
  const auto map = reference_map(rows, start);
  Day current = start;
  // The same step-then-test walk, stopping at the n-th working day. In this file it is only called
  // with n from 1 to 400.
  for (std::int64_t counted = 0; counted < n;) {
    ++current;
    if (reference_working(map, current)) ++counted;
  }
  return current;
}

// Declarations around year ends and the end of February, in leap and common
// years, of every kind: days off on weekdays, working weekends, other types,
// repeated days and keys of no real date.
std::vector<Declaration> random_declarations(std::mt19937& random) {
  std::vector<Declaration> rows;
  std::uniform_int_distribution<int> year(1999, 2031);
  std::uniform_int_distribution<int> type(0, 3);
  // The four spots are 31 December, 1 March just after the end of February, 1 October and 1 May.
  // Each is shifted by up to 12 days either way.
  std::uniform_int_distribution<int> spot(0, 3);
  std::uniform_int_distribution<int> offset(-12, 12);
  for (int i = 0; i < 120; ++i) {
    const int y = year(random);
    Day around;
    switch (spot(random)) {
      case 0: around = day(y, 12, 31); break;
      case 1: around = day(y, 3, 1); break;
      case 2: around = day(y, 10, 1); break;
      default: around = day(y, 5, 1); break;
    }
    rows.push_back({reference_key(around + offset(random)), type(random)});
  }
  // These two keys name no real day: 29 February of a common year and 32 December. Both must be
  // dropped without moving any result.
  rows.push_back({20230229, 2});
  rows.push_back({20241232, 2});
  return rows;
}

TEST(WorkingDays, CountAndAdvanceMatchTheDayByDayWalk) {
  // A fixed seed makes every run the same. ASSERT stops at the first mismatch and prints the keys
  // that caused it.
  std::mt19937 random(20230505);
  for (int round = 0; round < 20; ++round) {
    const std::vector<Declaration> rows = random_declarations(random);
    const Calendar calendar(rows);
    // Start days reach a little beyond the declaration years. A length of -20 to 800 days also
    // tests reversed and empty ranges.
    std::uniform_int_distribution<Day> start_day(day(1998, 11, 1), day(2032, 2, 1));
    std::uniform_int_distribution<Day> length(-20, 800);
    std::uniform_int_distribution<std::int64_t> steps(1, 400);
    for (int i = 0; i < 150; ++i) {
      const Day start = start_day(random);
      const Day end = start + length(random);
      ASSERT_EQ(calendar.count(start, end), reference_count(rows, start, end))
          << reference_key(start) << " to " << reference_key(end);
      const std::int64_t n = steps(random);
      ASSERT_EQ(calendar.advance(start, n), reference_advance(rows, start, n)) << reference_key(start) << " + " << n;
    }
  }
}

// Counting from year 1 walks more than two thousand years, while every declaration lies far after
// the start.
TEST(WorkingDays, CountFromTheZeroDateMatchesTheWalk) {
  std::mt19937 random(7);
  const std::vector<Declaration> rows = random_declarations(random);
  const Calendar calendar(rows);
  for (Day end : {day(2023, 5, 12), day(2024, 2, 29), day(2031, 12, 31)}) {
    EXPECT_EQ(calendar.count(kZeroDate, end), reference_count(rows, kZeroDate, end));
  }
}

}  // namespace
