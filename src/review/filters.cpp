#include "review/filters.hpp"

#include "review/sql.hpp"
#include "base/log.hpp"
#include "session/users.hpp"

namespace zu::review {

namespace {

// Conditions 1 to 9 of the repair plan listing.
void add_plan_conditions(db::Filter& filter, db::Dialect dialect, const get_zu_plan_req& request) {
  filter.id_contains(dialect, "ID", request.Id)
      .contains("repair_id", request.Rid)
      .where(request.If_done ? sql::kFinished : sql::kOpen)
      .contains("repairer", request.Repairer)
      .contains("rs", request.Rs)
      .contains("regional_head", request.Regional_head)
      .contains("ms", request.Ms)
      .contains("p_id", request.Pid)
      .contains("p_name", request.Pname);
}

bool may_choose_location(LocationChoice choice, std::int32_t role_id) {
  return role_id == 1 || (choice == LocationChoice::AdministratorsAndOtherRoles && role_id == 3);
}

void add_location_rule(db::Filter& filter, LocationChoice choice, const OperatorRow& op,
                       const std::string& requested) {
  if (!op.found) {
    filter.where(sql::kNoRow);
  } else if (may_choose_location(choice, op.role_id)) {
    filter.contains("location", requested);
  } else {
    // An own location is never empty, so this always restricts.
    filter.contains("location", op.location);
  }
}

void add_acd_range(db::Filter& filter, const get_zu_plan_req& request) {
  if (!request.Bt.empty()) filter.where(sql::kAcdFrom, {request.Bt});
  if (!request.Et.empty()) filter.where(sql::kAcdTo, {request.Et});
}

}  // namespace

OperatorRow read_operator(db::Pool& db, const std::string& name, std::string_view log_name) {
  session::useInfo user;
  if (db::Result error = session::getUserInfo(db, name, user)) {
    log::error("%s getUserInfo err: %v", log_name, *error);
    return {};
  }
  if (user.Username.empty()) return {};
  return OperatorRow{true, user.RoleId, user.Location};
}

db::Filter plan_listing_filter(db::Dialect dialect, const get_zu_plan_req& request, const OperatorRow& op) {
  db::Filter filter;
  add_plan_conditions(filter, dialect, request);
  add_location_rule(filter, LocationChoice::AdministratorsAndOtherRoles, op, request.Location);
  filter.contains("station", request.Station);
  return filter;
}

db::Filter process_listing_filter(db::Dialect dialect, const get_zu_plan_req& request) {
  db::Filter filter;
  filter.id_contains(dialect, "ID", request.Id)
      .contains("repair_id", request.Rid)
      .where(request.If_done ? sql::kApprovedFinished : sql::kNotApprovedFinished)
      .contains("repairer", request.Repairer)
      .contains("rs", request.Rs)
      .contains("regional_head", request.Regional_head)
      .contains("ms", request.Ms);
  if (!request.If_done) filter.contains("p_id", request.Pid).contains("p_name", request.Pname);
  filter.contains("location", std::string(sql::kOwnTeam)).contains("station", request.Station);
  return filter;
}

db::Filter fee_workbook_filter(const get_zu_plan_req& request) {
  db::Filter filter;
  filter.where(sql::kApproved)
      .contains("repair_id", request.Rid)
      .contains("produce_user", request.Repairer)
      .contains("p_id", request.Pid);
  add_acd_range(filter, request);
  filter.contains("location", std::string(sql::kOwnTeam));
  return filter;
}

db::Filter line_workbook_filter(db::Dialect dialect, const get_zu_plan_req& request, const OperatorRow& op) {
  db::Filter filter;
  add_plan_conditions(filter, dialect, request);
  add_location_rule(filter, LocationChoice::AdministratorsOnly, op, request.Location);
  return filter;
}

db::Filter plan_workbook_filter(db::Dialect dialect, const get_zu_plan_req& request, const OperatorRow& op) {
  db::Filter filter;
  add_plan_conditions(filter, dialect, request);
  add_acd_range(filter, request);
  add_location_rule(filter, LocationChoice::AdministratorsOnly, op, request.Location);
  return filter;
}

}  // namespace zu::review
