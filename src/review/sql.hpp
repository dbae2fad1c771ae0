#pragma once
// Statement pieces of the plan views, in neutral form (see db/dialect.hpp):
// fixed literals only; every value is bound through db::Filter.
#include <string_view>

namespace zu::review::sql {

inline constexpr std::string_view kPlanTable = "zu_plan";

// The state conditions of the repair plan listings.
inline constexpr std::string_view kFinished = "([if_repair] = '不维修' OR [rs] = '维修完成')";
inline constexpr std::string_view kOpen = "[if_repair] <> '不维修' AND [rs] <> '维修完成'";
// The process listings: finished plans, approved as a whole or not.
inline constexpr std::string_view kApprovedFinished =
    "[state] = '已审核' AND ([if_repair] = '不维修' OR [rs] = '维修完成')";
inline constexpr std::string_view kNotApprovedFinished =
    "([state] <> '已审核' OR [state] IS NULL) AND ([if_repair] = '不维修' OR [rs] = '维修完成')";
inline constexpr std::string_view kApproved = "[state] = '已审核'";
// Matches no row: an operator without a user row has no location.
inline constexpr std::string_view kNoRow = "1 = 0";
inline constexpr std::string_view kAcdFrom = "[acd] >= ?";
inline constexpr std::string_view kAcdTo = "[acd] <= ?";
// The company's own maintenance team, the only location the review sees.
inline constexpr std::string_view kOwnTeam = "澄屿维保";

// Page columns, read in this order.
inline constexpr std::string_view kFinishedColumns = "[ID], [data], [mcn]";
inline constexpr std::string_view kOpenColumns = "[ID], [data], [if_warn], [mcn]";
inline constexpr std::string_view kApprovedProcessColumns = "[ID], [data], [mcn], [state]";

// Orders that can tie end with the ID, so that every plan lands on exactly
// one page and a page comes back in the order its rows were picked in. Ties
// keep the order the listings have always shown on the embedded database:
// newest first for acd, oldest first for ccd and the sort labels' columns.
inline constexpr std::string_view kByIdDescending = "[ID] DESC";
inline constexpr std::string_view kByAcdDescending = "[acd] DESC, [ID] DESC";
inline constexpr std::string_view kByCcdAscending = "[ccd] ASC, [ID] ASC";
inline constexpr std::string_view kIdTieBreak = ", [ID] ASC";

// The workbooks' selections: columns read, by ID descending, chunk by chunk.
inline constexpr std::string_view kFeePlanColumns = "[ID], [data]";
inline constexpr std::string_view kLinePlanColumns = "[ID], [data], [location]";
inline constexpr std::string_view kWorkbookPlanColumns = "[ID], [data], [location], [mcn]";
inline constexpr std::string_view kIdBelow = "[ID] < ?";

// Line approval.
inline constexpr std::string_view kSelectDataByRepairId = "SELECT [data] FROM [zu_plan] WHERE [repair_id] = ? COLLATE BINARY";
inline constexpr std::string_view kUpdateDataByRepairId = "UPDATE [zu_plan] SET [data] = ? WHERE [repair_id] = ? COLLATE BINARY";
inline constexpr std::string_view kUpdateProcessState = "UPDATE [processes] SET [state] = ? WHERE [ID] = ?";

}  // namespace zu::review::sql
