// The reviewers' listing: the own team's finished plans with their process
// lines, approved as a whole or not yet.
#include <string>
#include <utility>
#include <vector>

#include "review/display.hpp"
#include "review/filters.hpp"
#include "review/handlers.hpp"
#include "review/records.hpp"
#include "plans/plan_pages.hpp"

namespace zu::review {

namespace {

constexpr handler::HandlerSpec kGetProcesses{.log_name = "get_processes"};

// Shown for a plan that carries no review state.
constexpr std::string_view kNotApproved = "未审核";

std::string not_approved_order(const get_zu_plan_req& request) {
  if (!request.Sort_field.empty()) return plans::descending_by(sort_key(request.Sort_field));
  return std::string(plans::kLatestCompletedFirst);
}

// The approved plans, by shortened acd descending.
std::vector<plans::zu_plan> approved_plans(plans::PlanPage& page) {
  std::vector<plans::zu_plan> plans;
  for (plans::ListedPlan& row : page.rows) {
    to_display_form(row.plan);
    if (row.plan.State.empty() && !row.state_column.empty()) row.plan.State = row.state_column;
    plans.push_back(std::move(row.plan));
  }
  sort_by_acd_descending(plans);
  return plans;
}

// The plans not approved yet: page order, an empty state shown as not approved.
std::vector<plans::zu_plan> not_approved_plans(plans::PlanPage& page) {
  std::vector<plans::zu_plan> plans;
  for (plans::ListedPlan& row : page.rows) {
    to_display_form(row.plan);
    if (row.plan.State.empty()) row.plan.State = std::string(kNotApproved);
    plans.push_back(std::move(row.plan));
  }
  return plans;
}

get_zu_plan_resp list_processes(const handler::Call& call, const get_zu_plan_req& request) {
  db::Pool& db = call.db();
  const db::Filter filter = process_listing_filter(db.dialect(), request);
  plans::PlanPage page =
      request.If_done ? plans::read_plan_page(db, filter, plans::kLatestCompletedFirst, plans::PageColumns::Approved,
                                              request.Index, request.Count)
                      : plans::read_plan_page(db, filter, not_approved_order(request), plans::PageColumns::Open,
                                              request.Index, request.Count);
  std::vector<plans::zu_plan> plans = request.If_done ? approved_plans(page) : not_approved_plans(page);

  get_zu_plan_resp reply;
  reply.Total = page.total;
  for (plans::zu_plan& plan : plans) json::add_item(reply.Data, std::move(plan));
  return reply;
}

}  // namespace

http::Response get_processes(const handler::Call& call) {
  return handler::run_json_handler(kGetProcesses, call, list_processes);
}

}  // namespace zu::review
