#include "review/display.hpp"

#include <algorithm>

namespace zu::review {

namespace {

std::string slashes_for_dashes(std::string text) {
  std::replace(text.begin(), text.end(), '-', '/');
  return text;
}

void shorten(std::string& date) { date = short_date(date); }

}  // namespace

std::string short_date(const std::string& stored) {
  return stored.size() > 2 ? stored.substr(2) : stored;
}

std::string short_ccd(const std::string& stored) {
  if (stored.size() <= 2) return stored;
  return slashes_for_dashes(stored.substr(2, 8));
}

std::string listed_overdue(const std::string& short_acd, const std::string& short_ccd) {
  if (short_acd.empty() || short_ccd.empty()) return "";
  return slashes_for_dashes(short_acd) > slashes_for_dashes(short_ccd) ? "是" : "否";
}

void to_display_form(plans::zu_plan& plan) {
  shorten(plan.Recv_date);
  shorten(plan.Dispath_date);
  shorten(plan.Repair_quotation_date);
  shorten(plan.Repair_OK_date);
  plan.Committed_completed_date = short_ccd(plan.Committed_completed_date);
  shorten(plan.Actual_completed_date);
  shorten(plan.Material_committed_date);
  shorten(plan.Date_of_issuance);
  plan.Overdue = listed_overdue(plan.Actual_completed_date, plan.Committed_completed_date);
  if (!plan.Plan_data) plan.Plan_data.emplace();
}

std::vector<plans::zu_plan> regroup_by_repairer(std::vector<plans::zu_plan> page) {
  auto by_ccd_descending = [](const plans::zu_plan& a, const plans::zu_plan& b) {
    return a.Committed_completed_date > b.Committed_completed_date;
  };
  auto run_start = page.begin();
  while (run_start != page.end()) {
    const std::string repairer = run_start->Repairer;
    auto run_end = std::find_if(run_start, page.end(),
                                [&](const plans::zu_plan& plan) { return plan.Repairer != repairer; });
    std::stable_sort(run_start, run_end, by_ccd_descending);
    run_start = run_end;
  }
  return page;
}

void sort_by_acd_descending(std::vector<plans::zu_plan>& page) {
  std::stable_sort(page.begin(), page.end(), [](const plans::zu_plan& a, const plans::zu_plan& b) {
    return a.Actual_completed_date > b.Actual_completed_date;
  });
}


}  // namespace zu::review
