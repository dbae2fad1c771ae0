/*
 * Applies the plan rules that need no database to one RepairPlan. recompute_derived_fields fills
 * overdue, quotation, warning and total_work_time from the plan's own fields, the calendar and
 * today. approved_plan builds the record that an approval writes, marking every sent line and the
 * plan with kApproved.
 */
#include "plans/plan_rules.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "plans/warning.hpp"

namespace zu::plans {

std::string overdue_of(const std::string& acd, const std::string& ccd) {
  if (acd.empty() || ccd.empty()) return "";
  // This is a plain std::string comparison, so the answer only holds when both dates use one
  // fixed-width text form.
  return acd > ccd ? "是" : "否";
}

std::string quotation_of(std::string_view dispatch, std::string_view quotation, const Calendar& calendar) {
  if (quotation.empty()) return std::string(kNoQuotation);
  const Day start = read_date(dispatch);
  const Day end = read_date(quotation);
  // A quotation on the same day as dispatch, or before it, gives "0" without asking the calendar.
  if (start >= end) return "0";
  return std::to_string(calendar.count(start, end));
}

double hours_of(std::string_view text) {
  // One leading '+' is stripped because from_chars rejects it. Leading spaces or trailing text
  // still make the whole value 0.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::string total_work_time(const json::List<PlanLine>& lines) {
  double total = 0;
  if (lines) {
    // A null list counts as no lines. Example: "1.5" × 2 plus "+0.25" × 4 gives 3 + 1, written
    // "4.00".
    for (const PlanLine& line : *lines) total += hours_of(line.process_hours) * line.times;
  }
  // The texts the clients have always seen for values that are not finite.
  if (std::isnan(total)) return "NaN";
  if (std::isinf(total)) return total > 0 ? "+Inf" : "-Inf";
  char text[400];
  std::snprintf(text, sizeof text, "%.2f", total);
  return text;
}

bool is_participant(const RepairPlan& plan, const std::string& user) {
  if (plan.repairer == user) return true;
  if (!plan.lines) return false;
  for (const PlanLine& line : *plan.lines) {
    if (line.worker == user) return true;
  }
  return false;
}

void recompute_derived_fields(RepairPlan& plan, const Calendar& calendar, Day today) {
  plan.overdue = overdue_of(plan.actual_completion_date, plan.committed_completion_date);
  plan.quotation = quotation_of(plan.dispatch_date, plan.quoted_on, calendar);
  // The warning comes after overdue and quotation are set, so warn_zu_plan sees this edit's values
  // of both.
  plan.warning = warn_zu_plan(plan, calendar, today);
  plan.total_work_time = total_work_time(plan.lines);
}

RepairPlan approved_plan(const RepairPlan& stored, const RepairPlan& sent) {
  RepairPlan approved = stored;
  // emplace() replaces the stored lines with an empty list. The result never keeps a stored line,
  // and it has an empty list rather than none when nothing was sent.
  approved.lines.emplace();
  if (sent.lines) {
    for (PlanLine line : *sent.lines) {
      line.state = std::string(kApproved);
      approved.lines->push_back(std::move(line));
    }
  }
  approved.total_work_time = total_work_time(approved.lines);
  approved.state = std::string(kApproved);
  return approved;
}

}  // namespace zu::plans
