#pragma once
// Which conditions the plan views and the workbooks select plans under, and
// by which column the sort labels order, written once over the conditions
// and columns the plans subsystem names.
#include <cstdint>
#include <string>
#include <string_view>

#include "db/pool.hpp"
#include "db/query.hpp"
#include "plans/plan_filter.hpp"
#include "review/records.hpp"

namespace zu::review {

// The operator as the location rules see them.
struct OperatorRow {
  bool found = false;  // a user row was read
  std::int32_t role_id = 0;
  std::string location;  // an empty stored location reads "澄屿维保"
};

// The operator's user row; a failed read is logged under `log_name` and
// counts as no row.
OperatorRow read_operator(db::Pool& db, const std::string& name, std::string_view log_name);

// Which roles may choose the location they look at; everyone else sees
// their own location, and an operator without a user row sees nothing.
enum class LocationChoice {
  AdministratorsAndOtherRoles,  // the listing: role ids 1 and 3
  AdministratorsOnly,           // the workbooks: role id 1
};

// The repair plan listing: id, rid, the finished or open state, repairer,
// rs, regional_head, ms, pid, pname, the location rule, station.
db::Filter plan_listing_filter(db::Dialect dialect, const PlanListRequest& request, const OperatorRow& op);

// The process listings: id, rid, approved (If_done) or not and finished,
// repairer, rs, regional_head, ms, pid and pname (not-approved only), the own
// team's location, station.
db::Filter process_listing_filter(db::Dialect dialect, const PlanListRequest& request);

// The process fee workbook: approved, rid, repairer (on the plan's
// produce_user column), pid, the acd range, the own team's location.
db::Filter fee_workbook_filter(const PlanListRequest& request);

// The process line workbook: the listing's conditions up to pname, then the
// workbooks' location rule; no station.
db::Filter line_workbook_filter(db::Dialect dialect, const PlanListRequest& request, const OperatorRow& op);

// The repair plan workbook: the listing's conditions up to pname, the acd
// range, then the workbooks' location rule; no station.
db::Filter plan_workbook_filter(db::Dialect dialect, const PlanListRequest& request, const OperatorRow& op);

// The maintenance figures: the roles that may choose the listing's location
// name one exactly (empty: every location); everyone else sees their own.
db::Filter figures_filter(const OperatorRow& op, const std::string& requested);

// The sort key of a sort label of the open listings (descending):
// "客户名称" customer, "负责人" regional_head, "维修人员" repairer,
// "维修状态" rs, "承诺完成日期" ccd, anything else ID.
plans::SortKey sort_key(std::string_view label);
// Its column, e.g. "[customer]".
std::string_view sort_column(std::string_view label);

}  // namespace zu::review
