/*
 * Builds the db::Filter for each plan listing and workbook from a PlanListRequest and, where a
 * location rule applies, the operator's account. read_operator runs first; an unreadable or
 * missing account gives found false, and every filter built from it then matches nothing. The
 * listing lets administrators and the other role choose a location, the workbooks only
 * administrators, and the rest are held to their own location. The process listing and fee
 * workbook take no operator and always keep the own maintenance team's plans.
 */
#include "review/filters.hpp"

#include "base/log.hpp"
#include "plans/plan_filter.hpp"
#include "session/users.hpp"

namespace zu::review {

namespace {

// Conditions 1 to 9 of the repair plan listing.
void add_plan_conditions(plans::PlanFilter& filter, db::Dialect dialect, const PlanListRequest& request) {
  // Shared by the plan listing and both workbooks; only the id condition needs the dialect.
  filter.id_contains(dialect, request.id)
      .repair_id_contains(request.order_number)
      .finished(request.done)
      .repairer_contains(request.repairer)
      .repair_state_contains(request.repair_state)
      .regional_head_contains(request.regional_head)
      .material_status_contains(request.material_status)
      .product_id_contains(request.product_id)
      .product_name_contains(request.product_name);
}

// Administrators may always choose; the other role may only when the choice allows it.
bool may_choose_location(LocationChoice choice, std::int32_t role_id) {
  return role_id == session::kAdministratorRole ||
         (choice == LocationChoice::AdministratorsAndOtherRoles && role_id == session::kOtherRole);
}

void add_location_rule(plans::PlanFilter& filter, LocationChoice choice, const OperatorRow& op,
                       const std::string& requested) {
  // An unknown operator gets a filter that matches no plan at all.
  if (!op.found) {
    filter.nothing();
  } else if (may_choose_location(choice, op.role_id)) {
    filter.location_contains(requested);
  } else {
    // An own location is never empty, so this always restricts.
    filter.location_contains(op.location);
  }
}

void add_acd_range(plans::PlanFilter& filter, const PlanListRequest& request) {
  // Either bound may be given alone; an empty date adds no bound.
  if (!request.from_date.empty()) filter.completed_from(request.from_date);
  if (!request.to_date.empty()) filter.completed_to(request.to_date);
}

}  // namespace

OperatorRow read_operator(db::Pool& db, const std::string& name, std::string_view log_name) {
  session::UserAccount user;
  // A failed read is logged and treated like a missing user.
  if (db::Result error = session::read_user(db, name, user)) {
    log::error("%s getUserInfo err: %v", log_name, *error);
    return {};
  }
  // An empty username means no account was found for the name.
  if (user.username.empty()) return {};
  return OperatorRow{true, user.role_id, user.location};
}

// Matches locations exactly, unlike the listings' contains. An administrator or the other role
// with an empty request gets no location condition, so every location counts.
db::Filter figures_filter(const OperatorRow& op, const std::string& requested) {
  plans::PlanFilter filter;
  if (!op.found) {
    filter.nothing();
  } else if (may_choose_location(LocationChoice::AdministratorsAndOtherRoles, op.role_id)) {
    if (!requested.empty()) filter.location_is(requested);
  } else {
    filter.location_is(op.location);
  }
  return filter;
}

db::Filter plan_listing_filter(db::Dialect dialect, const PlanListRequest& request, const OperatorRow& op) {
  plans::PlanFilter filter;
  add_plan_conditions(filter, dialect, request);
  add_location_rule(filter, LocationChoice::AdministratorsAndOtherRoles, op, request.location);
  filter.station_contains(request.station);
  return filter;
}

// Needs no operator: the location is always the own maintenance team. A request marked done also
// requires approval and ignores the product filters.
db::Filter process_listing_filter(db::Dialect dialect, const PlanListRequest& request) {
  plans::PlanFilter filter;
  filter.id_contains(dialect, request.id)
      .repair_id_contains(request.order_number)
      .finished_and_approved(request.done)
      .repairer_contains(request.repairer)
      .repair_state_contains(request.repair_state)
      .regional_head_contains(request.regional_head)
      .material_status_contains(request.material_status);
  if (!request.done) filter.product_id_contains(request.product_id).product_name_contains(request.product_name);
  filter.location_contains(std::string(session::kOwnMaintenanceTeam)).station_contains(request.station);
  return filter;
}

db::Filter fee_workbook_filter(const PlanListRequest& request) {
  plans::PlanFilter filter;
  // Matches the repairer on the line user, and only approved plans of the own maintenance team
  // count.
  filter.approved()
      .repair_id_contains(request.order_number)
      .line_user_contains(request.repairer)
      .product_id_contains(request.product_id);
  add_acd_range(filter, request);
  filter.location_contains(std::string(session::kOwnMaintenanceTeam));
  return filter;
}

// Unlike the plan workbook, no completion date range; only administrators may choose a location.
db::Filter line_workbook_filter(db::Dialect dialect, const PlanListRequest& request, const OperatorRow& op) {
  plans::PlanFilter filter;
  add_plan_conditions(filter, dialect, request);
  add_location_rule(filter, LocationChoice::AdministratorsOnly, op, request.location);
  return filter;
}

db::Filter plan_workbook_filter(db::Dialect dialect, const PlanListRequest& request, const OperatorRow& op) {
  plans::PlanFilter filter;
  add_plan_conditions(filter, dialect, request);
  add_acd_range(filter, request);
  add_location_rule(filter, LocationChoice::AdministratorsOnly, op, request.location);
  return filter;
}

// Labels must match exactly; any other label, an empty one included, sorts by Id.
plans::SortKey sort_key(std::string_view label) {
  if (label == "客户名称") return plans::SortKey::Customer;
  if (label == "负责人") return plans::SortKey::RegionalHead;
  if (label == "维修人员") return plans::SortKey::Repairer;
  if (label == "维修状态") return plans::SortKey::RepairState;
  if (label == "承诺完成日期") return plans::SortKey::CommittedDate;
  return plans::SortKey::Id;
}

std::string_view sort_column(std::string_view label) { return plans::sort_column(sort_key(label)); }

}  // namespace zu::review
