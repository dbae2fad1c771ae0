/*
 * Parses month and date text into month and day numbers and builds the monthly maintenance figures
 * from plan dates, plus temporary work totals. A month is year × 12 + month − 1, so a MonthRange
 * is a plain integer interval and a month's cell sits at index month − range.first.
 * PlanFigures::add sorts each plan's three dates into received, completed, on-time, lead-time,
 * backlog and undated counts per location. LeadTimes keeps a histogram so mean, median and p90
 * need no list of values, and all_locations sums the per-location cells. PlanFigures keeps only a
 * pointer to its calendar, which must outlive it.
 */
#include "figures/core.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace zu::figures {

namespace {

// A whole number of `min_digits` to `max_digits` digits at the start of
// `text`; advances past it.
std::optional<std::int32_t> take_number(std::string_view& text, std::size_t min_digits, std::size_t max_digits) {
  std::size_t digits = 0;
  while (digits < text.size() && digits < max_digits + 1 && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits < min_digits || digits > max_digits) return std::nullopt;
  std::int32_t value = 0;
  std::from_chars(text.data(), text.data() + digits, value);
  text.remove_prefix(digits);
  return value;
}

bool take_separator(std::string_view& text) {
  if (text.empty() || (text.front() != '-' && text.front() != '/')) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<Month> parse_month(std::string_view text) {
  // The length and the dash are checked first, so the remove_prefix after the year always skips
  // exactly the dash. "2024-03" gives 2024 × 12 + 2 = 24290.
  if (text.size() != 7 || text[4] != '-') return std::nullopt;
  std::string_view rest = text;
  const std::optional<std::int32_t> year = take_number(rest, 4, 4);
  rest.remove_prefix(1);
  const std::optional<std::int32_t> month = take_number(rest, 2, 2);
  if (!year || !month || *month < 1 || *month > 12 || *year < 1) return std::nullopt;
  return *year * 12 + *month - 1;
}

std::string month_text(Month month) {
  char text[16];
  // 24290 / 12 = 2024 and 24290 % 12 + 1 = 3, giving "2024-03" again.
  std::snprintf(text, sizeof text, "%04d-%02d", month / 12, month % 12 + 1);
  return text;
}

Month month_of(plans::Day day) {
  const plans::CivilDate date = plans::civil_from_day(day);
  return date.year * 12 + date.month - 1;
}

plans::Day last_day_of(Month month) {
  const Month next = month + 1;
  // The day before the first of the next month. For December (2024-12 = 24299), next is 24300,
  // which is 2025-01-01, so the result is 2024-12-31.
  return plans::day_from_civil({next / 12, next % 12 + 1, 1}) - 1;
}

bool read_range(std::string_view from, std::string_view to, MonthRange& out, std::string& error) {
  const std::optional<Month> first = parse_month(from);
  const std::optional<Month> last = parse_month(to);
  if (!first || !last) {
    error = "from and to must be months (YYYY-MM): " + std::string(from) + ", " + std::string(to);
  } else if (*last < *first) {
    error = "to comes before from: " + std::string(from) + ", " + std::string(to);
  } else if (*last - *first + 1 > kMaxMonths) {
    error = "more than " + std::to_string(kMaxMonths) + " months: " + std::string(from) + ", " + std::string(to);
  } else {
    out = MonthRange{*first, *last};
    return true;
  }
  return false;
}

DateText read_figure_date(std::string_view text) {
  // Empty text is its own state: PlanFigures::add treats an empty completion as an open plan, but
  // an unreadable one as a bad date.
  if (text.empty()) return {};
  std::string_view rest = text;
  const std::optional<std::int32_t> year = take_number(rest, 4, 4);
  const bool first_separator = take_separator(rest);
  const std::optional<std::int32_t> month = take_number(rest, 1, 2);
  const bool second_separator = take_separator(rest);
  const std::optional<std::int32_t> day = take_number(rest, 1, 2);
  // Anything left over, such as a time after the day ("2024-03-05 08:00"), makes the date
  // unreadable, since `rest` must be empty.
  if (!year || !first_separator || !month || !second_separator || !day || !rest.empty() || *month < 1 || *month > 12 ||
      *day < 1) {
    return {DateState::Unreadable, 0};
  }
  const plans::Day read = plans::day_from_civil({*year, *month, *day});
  // A day past the month's end moves into the next month: no such date.
  if (plans::civil_from_day(read).day != *day) return {DateState::Unreadable, 0};
  return {DateState::Read, read};
}

// ---- lead times ----------------------------------------------------------------------

void LeadTimes::add(std::int64_t days) {
  // One map entry per distinct value; count_ and sum_ keep the totals, so mean() never walks the
  // map.
  ++counts_[days];
  ++count_;
  sum_ += static_cast<double>(days);
}

void LeadTimes::merge(const LeadTimes& other) {
  for (const auto& [days, count] : other.counts_) counts_[days] += count;
  count_ += other.count_;
  sum_ += other.sum_;
}

std::int64_t LeadTimes::value_at(std::int64_t rank) const {
  std::int64_t seen = 0;
  // Walks the values in ascending order, adding up their counts until the rank is reached. With
  // counts {2: 3, 5: 1}, rank 3 gives 2 and rank 4 gives 5.
  for (const auto& [days, count] : counts_) {
    seen += count;
    if (seen >= rank) return days;
  }
  return counts_.empty() ? 0 : counts_.rbegin()->first;
}

std::optional<double> LeadTimes::mean() const {
  if (count_ == 0) return std::nullopt;
  return sum_ / static_cast<double>(count_);
}

std::optional<double> LeadTimes::median() const {
  if (count_ == 0) return std::nullopt;
  // With n = 5 the middle is rank 3; with n = 4 it is (4 + 1) / 2 = 2, and ranks 2 and 3 are
  // averaged.
  const std::int64_t middle = (count_ + 1) / 2;
  if (count_ % 2 == 1) return static_cast<double>(value_at(middle));
  return (static_cast<double>(value_at(middle)) + static_cast<double>(value_at(middle + 1))) / 2;
}

std::optional<double> LeadTimes::p90() const {
  if (count_ == 0) return std::nullopt;
  // Nearest rank ⌈0.9 n⌉, in whole numbers so that 0.9 × 10 is exactly 9.
  return static_cast<double>(value_at((count_ * 9 + 9) / 10));
}

// ---- month cells ---------------------------------------------------------------------

std::optional<double> MonthCell::on_time_rate() const {
  // nullopt instead of 0 when nothing was completed, so an empty month is not shown as 0% on time.
  if (completed == 0) return std::nullopt;
  return static_cast<double>(on_time) / static_cast<double>(completed);
}

std::int64_t MonthCell::undated_total() const {
  std::int64_t total = 0;
  for (const std::int64_t count : undated) total += count;
  return total;
}

void MonthCell::merge(const MonthCell& other) {
  received += other.received;
  completed += other.completed;
  on_time += other.on_time;
  backlog_end += other.backlog_end;
  for (std::size_t i = 0; i < kUndatedReasons; ++i) undated[i] += other.undated[i];
  lead.merge(other.lead);
}

// ---- plans ---------------------------------------------------------------------------

std::vector<MonthCell>& PlanFigures::cells_of(std::string_view location) {
  // A location's row is made on first sight with one zeroed cell per month of the range, so every
  // row has range_.size() cells and all_locations can add them up index by index.
  auto found = months_.find(std::string(location));
  if (found == months_.end()) {
    found = months_.emplace(std::string(location), std::vector<MonthCell>(range_.size())).first;
  }
  return found->second;
}

void PlanFigures::add(const PlanDates& plan) {
  std::vector<MonthCell>& cells = cells_of(plan.location);
  const DateText received = read_figure_date(plan.received);
  const DateText completed = read_figure_date(plan.completed);
  const DateText committed = read_figure_date(plan.committed);
  // Every location seen has its row, with no open plan too.
  OpenCell& open = open_[std::string(plan.location)];
  // Open means an empty completion date, whatever the months; an unreadable completion is not
  // counted as open.
  if (completed.state == DateState::Empty) {
    ++open.open;
    ++open.by_flag[plan.warning_flag];
  }
  // A plan that can't be placed in a month is counted under its reason in every month of its
  // location's row.
  auto every_month = [&](Undated reason) {
    for (MonthCell& cell : cells) ++cell.undated[reason];
  };
  if (received.state == DateState::Read) {
    const Month month = month_of(received.day);
    if (range_.contains(month)) ++cells[month - range_.first].received;
  } else {
    // An empty receipt date and an unreadable one both count as having no receipt.
    every_month(kNoReceipt);
  }
  if (completed.state == DateState::Unreadable) every_month(kBadCompletion);
  if (completed.state == DateState::Read && range_.contains(month_of(completed.day))) {
    MonthCell& cell = cells[month_of(completed.day) - range_.first];
    ++cell.completed;
    // Without a readable commitment date, the completion counts as completed but neither on time
    // nor late; finishing on the committed day counts as on time.
    if (committed.state != DateState::Read) {
      ++cell.undated[kNoCommitment];
    } else if (completed.day <= committed.day) {
      ++cell.on_time;
    }
    if (received.state == DateState::Read) {
      // A completion before its receipt gives no lead time. Otherwise the calendar counts the days
      // between the two dates.
      if (completed.day < received.day) {
        ++cell.undated[kCompletedBeforeReceipt];
      } else {
        cell.lead.add(calendar_->count(received.day, completed.day));
      }
    }
  }
  // Waiting at the end of each month from its receipt's month up to the month
  // before its completion's.
  if (received.state == DateState::Read && completed.state != DateState::Unreadable) {
    // The receipt month is clamped to the range's first month and the completion month to its
    // last. Received 2024-01-10 and completed 2024-04-02, with the range 2024-01 to 2024-12, adds
    // backlog to January, February and March. A plan completed in its receipt month adds none, and
    // an open plan adds backlog from its receipt month to the range's end.
    const Month first = std::max(range_.first, month_of(received.day));
    const Month last =
        completed.state == DateState::Read ? std::min(range_.last, month_of(completed.day) - 1) : range_.last;
    for (Month month = first; month <= last; ++month) ++cells[month - range_.first].backlog_end;
  }
}

std::vector<MonthCell> PlanFigures::all_locations() const {
  // Months with no location at all stay zero cells, so the result always has one cell per month.
  std::vector<MonthCell> total(range_.size());
  for (const auto& [location, cells] : months_) {
    for (std::size_t i = 0; i < cells.size(); ++i) total[i].merge(cells[i]);
  }
  return total;
}

// ---- temporary work --------------------------------------------------------------------

void TempWorkFigures::add(std::string_view completed, const std::string& worker, double hours, double fee) {
  // A readable date outside the range drops the work. An empty or unreadable date is kept under
  // the month "", which sorts before every "YYYY-MM".
  const DateText date = read_figure_date(completed);
  std::string month;
  if (date.state == DateState::Read) {
    if (!range_.contains(month_of(date.day))) return;
    month = month_text(month_of(date.day));
  }
  Totals& totals = totals_[{month, worker}];
  totals.hours += hours;
  totals.fee += fee;
}

// For example, 0.125 becomes 12.5, which rounds to 13, giving 0.13.
double two_decimals(double value) { return std::round(value * 100) / 100; }

}  // namespace zu::figures
