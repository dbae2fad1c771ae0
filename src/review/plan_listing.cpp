// The repair plan listing: open plans, or finished ones regrouped by repairer.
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

constexpr handler::HandlerSpec kGetZuPlan{.log_name = "get_zu_plan"};

// Plans whose repair is confirmed are worked through by committed date.
constexpr std::string_view kConfirmedRepair = "确认维修";

std::string open_listing_order(const get_zu_plan_req& request) {
  if (!request.Sort_field.empty()) return plans::descending_by(sort_key(request.Sort_field));
  if (request.Rs == kConfirmedRepair) return std::string(plans::kEarliestCommittedFirst);
  return std::string(plans::kNewestFirst);
}

// get_done_zu_plan and get_not_done_zu_plan.
get_zu_plan_resp list_plans(const handler::Call& call, const get_zu_plan_req& request) {
  db::Pool& db = call.db();
  const OperatorRow op = read_operator(db, request.OpUser, "get_zu_plan");
  const db::Filter filter = plan_listing_filter(db.dialect(), request, op);
  const std::string order =
      request.If_done ? std::string(plans::kLatestCompletedFirst) : open_listing_order(request);
  plans::PlanPage page = plans::read_plan_page(
      db, filter, order, request.If_done ? plans::PageColumns::Finished : plans::PageColumns::Open, request.Index,
      request.Count);

  std::vector<plans::zu_plan> plans;
  plans.reserve(page.rows.size());
  for (plans::ListedPlan& row : page.rows) {
    to_display_form(row.plan);
    plans.push_back(std::move(row.plan));
  }
  if (request.If_done) plans = regroup_by_repairer(std::move(plans));

  get_zu_plan_resp reply;
  reply.Total = page.total;
  for (plans::zu_plan& plan : plans) json::add_item(reply.Data, std::move(plan));
  return reply;
}

}  // namespace

http::Response get_zu_plan(const handler::Call& call) { return handler::run_json_handler(kGetZuPlan, call, list_plans); }

}  // namespace zu::review
