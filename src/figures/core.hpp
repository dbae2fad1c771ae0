#pragma once
// The maintenance figures, computed in one pass over the plans and tasks a
// request may see: per month and location, what came in, what was finished
// and whether on time, how long it took in working days and what was left
// waiting; the open plans by warning flag; temporary work hours and fees.
// No database here: the handlers feed the records in.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plans/calendar.hpp"

namespace zu::figures {

// A calendar month as year × 12 + month − 1.
using Month = std::int32_t;

inline constexpr Month kMaxMonths = 36;

// "YYYY-MM" (two-digit month), nothing else.
std::optional<Month> parse_month(std::string_view text);
std::string month_text(Month month);
Month month_of(plans::Day day);
plans::Day last_day_of(Month month);

// The months from `from` to `to`, both included. False with `error` when a
// text isn't a month, `to` comes before `from` or the range passes kMaxMonths.
struct MonthRange {
  Month first = 0;
  Month last = 0;
  std::int32_t size() const { return last - first + 1; }
  bool contains(Month month) const { return month >= first && month <= last; }
};
bool read_range(std::string_view from, std::string_view to, MonthRange& out, std::string& error);

// A date as the figures read it: year, month and day as numbers separated by
// "-" or "/" (one- or two-digit month and day), naming a real day.
enum class DateState { Empty, Unreadable, Read };
struct DateText {
  DateState state = DateState::Empty;
  plans::Day day = 0;
};
DateText read_figure_date(std::string_view text);

// The four reasons a plan is counted apart, in the reply's order.
enum Undated : std::size_t { kNoReceipt, kBadCompletion, kNoCommitment, kCompletedBeforeReceipt, kUndatedReasons };
inline constexpr std::array<std::string_view, kUndatedReasons> kUndatedKeys = {"recv_date", "acd", "ccd",
                                                                               "acd_before_recv"};

// Lead times in working days, kept as counts per value: memory grows with
// the distinct values, not with the plans.
class LeadTimes {
 public:
  void add(std::int64_t days);
  std::int64_t count() const { return count_; }
  std::optional<double> mean() const;
  std::optional<double> median() const;
  std::optional<double> p90() const;
  void merge(const LeadTimes& other);

 private:
  // The value at position `rank` (from 1) in ascending order.
  std::int64_t value_at(std::int64_t rank) const;

  std::map<std::int64_t, std::int64_t> counts_;
  std::int64_t count_ = 0;
  double sum_ = 0;
};

struct MonthCell {
  std::int64_t received = 0;
  std::int64_t completed = 0;
  std::int64_t on_time = 0;
  std::int64_t backlog_end = 0;
  std::array<std::int64_t, kUndatedReasons> undated{};
  LeadTimes lead;

  std::optional<double> on_time_rate() const;
  std::int64_t undated_total() const;
  void merge(const MonthCell& other);
};

struct OpenCell {
  std::int64_t open = 0;
  std::map<std::int32_t, std::int64_t> by_flag;  // warning flag → open plans
};

// What the figures read of a plan.
struct PlanDates {
  std::string_view location;
  std::string_view received;   // recv_date
  std::string_view completed;  // acd
  std::string_view committed;  // ccd
  std::int32_t warning_flag = 0;
};

class PlanFigures {
 public:
  PlanFigures(MonthRange range, const plans::Calendar& calendar) : range_(range), calendar_(&calendar) {}
  void add(const PlanDates& plan);

  const MonthRange& range() const { return range_; }
  // Per location (byte order), one cell per month of the range.
  const std::map<std::string, std::vector<MonthCell>>& months() const { return months_; }
  const std::map<std::string, OpenCell>& open() const { return open_; }
  // Every location's cells added up, one per month.
  std::vector<MonthCell> all_locations() const;

 private:
  std::vector<MonthCell>& cells_of(std::string_view location);

  MonthRange range_;
  const plans::Calendar* calendar_;
  std::map<std::string, std::vector<MonthCell>> months_;
  std::map<std::string, OpenCell> open_;
};

// Temporary work: hours and fees per month ("" for an unreadable or empty
// completion date) and worker.
class TempWorkFigures {
 public:
  explicit TempWorkFigures(MonthRange range) : range_(range) {}
  // One paid piece of work: `hours` and its fee, completed on `completed`.
  void add(std::string_view completed, const std::string& worker, double hours, double fee);

  struct Totals {
    double hours = 0;
    double fee = 0;
  };
  // By month text, then worker, byte order.
  const std::map<std::pair<std::string, std::string>, Totals>& totals() const { return totals_; }

 private:
  MonthRange range_;
  std::map<std::pair<std::string, std::string>, Totals> totals_;
};

// Half away from zero, to two decimals.
double two_decimals(double value);

}  // namespace zu::figures
