/*
 * Turns the stored fields of listed repair plans into their shown form and reorders listed pages,
 * using string work only. to_display_form shortens the dates, derives the overdue mark from the
 * already shortened values, and replaces null lines with an empty list. The two sorts run on a
 * page that has already been read.
 */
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

// Texts of 2 bytes or fewer are returned whole, which also covers the empty text.
std::string short_date(const std::string& stored) { return stored.size() > 2 ? stored.substr(2) : stored; }

std::string short_ccd(const std::string& stored) {
  if (stored.size() <= 2) return stored;
  // substr clips at the end of the text, so "2024-5-6" gives "24-5-6", which becomes "24/5/6".
  return slashes_for_dashes(stored.substr(2, 8));
}

std::string listed_overdue(const std::string& short_acd, const std::string& short_ccd) {
  if (short_acd.empty() || short_ccd.empty()) return "";
  // Both sides are compared as strings once separators match: "24-05-07" against "24/05/06"
  // becomes "24/05/07" > "24/05/06", giving "是".
  return slashes_for_dashes(short_acd) > slashes_for_dashes(short_ccd) ? "是" : "否";
}

void to_display_form(plans::RepairPlan& plan) {
  shorten(plan.received_on);
  shorten(plan.dispatch_date);
  shorten(plan.quoted_on);
  shorten(plan.repair_confirmed_on);
  // Must run before overdue below, which compares the shortened values.
  plan.committed_completion_date = short_ccd(plan.committed_completion_date);
  shorten(plan.actual_completion_date);
  shorten(plan.material_committed_date);
  shorten(plan.issued_on);
  plan.overdue = listed_overdue(plan.actual_completion_date, plan.committed_completion_date);
  if (!plan.lines) plan.lines.emplace();
}

std::vector<plans::RepairPlan> regroup_by_repairer(std::vector<plans::RepairPlan> page) {
  auto by_ccd_descending = [](const plans::RepairPlan& a, const plans::RepairPlan& b) {
    return a.committed_completion_date > b.committed_completion_date;
  };
  // Runs are only consecutive plans: repairers A, A, B, A give three runs, and the last A is
  // sorted apart from the first two.
  auto run_start = page.begin();
  while (run_start != page.end()) {
    const std::string repairer = run_start->repairer;
    auto run_end =
        std::find_if(run_start, page.end(), [&](const plans::RepairPlan& plan) { return plan.repairer != repairer; });
    // stable_sort keeps the page order of plans with equal committed dates.
    std::stable_sort(run_start, run_end, by_ccd_descending);
    run_start = run_end;
  }
  return page;
}

void sort_by_acd_descending(std::vector<plans::RepairPlan>& page) {
  // Stable, so plans with the same actual date keep their page order.
  std::stable_sort(page.begin(), page.end(), [](const plans::RepairPlan& a, const plans::RepairPlan& b) {
    return a.actual_completion_date > b.actual_completion_date;
  });
}

PlanListReply listing_reply(std::int32_t total, std::vector<plans::RepairPlan> plans) {
  PlanListReply reply;
  reply.total = total;
  for (plans::RepairPlan& plan : plans) json::add_item(reply.data, std::move(plan));
  return reply;
}

}  // namespace zu::review
