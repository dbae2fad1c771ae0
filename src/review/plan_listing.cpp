// The repair plan listing: open plans, or finished ones regrouped by repairer.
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

constexpr handler::HandlerSpec kGetZuPlan{.log_name = "get_zu_plan"};

// Plans whose repair is confirmed are worked through by committed date.
constexpr std::string_view kConfirmedRepair = "确认维修";

std::string open_listing_order(const PlanListRequest& request) {
  if (!request.sort_label.empty()) return plans::descending_by(sort_key(request.sort_label));
  if (request.repair_state == kConfirmedRepair) return std::string(plans::kEarliestCommittedFirst);
  return std::string(plans::kNewestFirst);
}

// The finished plans, regrouped by repairer, or the open ones.
PlanListReply list_plans(const handler::Call& call, const PlanListRequest& request) {
  db::Pool& db = call.db();
  const OperatorRow op = read_operator(db, request.operator_name, kGetZuPlan.log_name);
  const db::Filter filter = plan_listing_filter(db.dialect(), request, op);
  const std::string order = request.done ? std::string(plans::kLatestCompletedFirst) : open_listing_order(request);
  plans::PlanPage page =
      plans::read_plan_page(db, filter, order, request.done ? plans::PageColumns::Finished : plans::PageColumns::Open,
                            request.index, request.count);

  std::vector<plans::RepairPlan> plans;
  plans.reserve(page.rows.size());
  for (plans::ListedPlan& row : page.rows) {
    to_display_form(row.plan);
    plans.push_back(std::move(row.plan));
  }
  if (request.done) plans = regroup_by_repairer(std::move(plans));

  return listing_reply(page.total, std::move(plans));
}

}  // namespace

http::Response get_zu_plan(const handler::Call& call) {
  return handler::run_json_handler(kGetZuPlan, call, list_plans);
}

}  // namespace zu::review
