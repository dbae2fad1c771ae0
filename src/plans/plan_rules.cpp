#include "plans/plan_rules.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "plans/warning.hpp"

namespace zu::plans {

std::string overdue_of(const std::string& acd, const std::string& ccd) {
  if (acd.empty() || ccd.empty()) return "";
  return acd > ccd ? "是" : "否";
}

std::string quotation_of(std::string_view dispatch, std::string_view quotation, const Calendar& calendar) {
  if (quotation.empty()) return std::string(kNoQuotation);
  const Day start = read_date(dispatch);
  const Day end = read_date(quotation);
  if (start >= end) return "0";
  return std::to_string(calendar.count(start, end));
}

double hours_of(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

std::string total_work_time(const json::List<plan_info>& lines) {
  double total = 0;
  if (lines) {
    for (const plan_info& line : *lines) total += hours_of(line.Process_t) * line.Times;
  }
  // The texts the clients have always seen for values that are not finite.
  if (std::isnan(total)) return "NaN";
  if (std::isinf(total)) return total > 0 ? "+Inf" : "-Inf";
  char text[400];
  std::snprintf(text, sizeof text, "%.2f", total);
  return text;
}

bool is_participant(const zu_plan& plan, const std::string& user) {
  if (plan.Repairer == user) return true;
  if (!plan.Plan_data) return false;
  for (const plan_info& line : *plan.Plan_data) {
    if (line.Produce_user == user) return true;
  }
  return false;
}

void recompute_derived_fields(zu_plan& plan, const Calendar& calendar, Day today) {
  plan.Overdue = overdue_of(plan.Actual_completed_date, plan.Committed_completed_date);
  plan.Quotation = quotation_of(plan.Dispath_date, plan.Repair_quotation_date, calendar);
  plan.If_warn = warn_zu_plan(plan, calendar, today);
  plan.Total_work_time = total_work_time(plan.Plan_data);
}

zu_plan approved_plan(const zu_plan& stored, const zu_plan& sent) {
  zu_plan approved = stored;
  approved.Plan_data.emplace();
  if (sent.Plan_data) {
    for (plan_info line : *sent.Plan_data) {
      line.State = std::string(kApproved);
      approved.Plan_data->push_back(std::move(line));
    }
  }
  approved.Total_work_time = total_work_time(approved.Plan_data);
  approved.State = std::string(kApproved);
  return approved;
}

}  // namespace zu::plans
