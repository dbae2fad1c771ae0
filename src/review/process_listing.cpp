// The reviewers' listing: the own team's finished plans with their process
// lines, approved as a whole or not yet.
#include <string>
#include <utility>
#include <vector>

#include "plans/plan_pages.hpp"
#include "review/display.hpp"
#include "review/filters.hpp"
#include "review/handlers.hpp"
#include "review/records.hpp"

namespace zu::review {

namespace {

constexpr handler::HandlerSpec kGetProcesses{.log_name = "get_processes"};

// Shown for a plan that carries no review state.
constexpr std::string_view kNotApproved = "未审核";

std::string not_approved_order(const PlanListRequest& request) {
  if (!request.sort_label.empty()) return plans::descending_by(sort_key(request.sort_label));
  return std::string(plans::kLatestCompletedFirst);
}

// The approved plans, by shortened acd descending.
std::vector<plans::RepairPlan> approved_plans(plans::PlanPage& page) {
  std::vector<plans::RepairPlan> plans;
  for (plans::ListedPlan& row : page.rows) {
    to_display_form(row.plan);
    if (row.plan.state.empty() && !row.state_column.empty()) row.plan.state = row.state_column;
    plans.push_back(std::move(row.plan));
  }
  sort_by_acd_descending(plans);
  return plans;
}

// The plans not approved yet: page order, an empty state shown as not approved.
std::vector<plans::RepairPlan> not_approved_plans(plans::PlanPage& page) {
  std::vector<plans::RepairPlan> plans;
  for (plans::ListedPlan& row : page.rows) {
    to_display_form(row.plan);
    if (row.plan.state.empty()) row.plan.state = std::string(kNotApproved);
    plans.push_back(std::move(row.plan));
  }
  return plans;
}

PlanListReply list_processes(const handler::Call& call, const PlanListRequest& request) {
  db::Pool& db = call.db();
  const db::Filter filter = process_listing_filter(db.dialect(), request);
  plans::PlanPage page = request.done
                             ? plans::read_plan_page(db, filter, plans::kLatestCompletedFirst,
                                                     plans::PageColumns::Approved, request.index, request.count)
                             : plans::read_plan_page(db, filter, not_approved_order(request), plans::PageColumns::Open,
                                                     request.index, request.count);
  std::vector<plans::RepairPlan> plans = request.done ? approved_plans(page) : not_approved_plans(page);

  return listing_reply(page.total, std::move(plans));
}

}  // namespace

http::Response get_processes(const handler::Call& call) {
  return handler::run_json_handler(kGetProcesses, call, list_processes);
}

}  // namespace zu::review
