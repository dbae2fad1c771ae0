#pragma once
// Statements on tables `zu_plan`, `processes` and `holiday`, in neutral form
// (see db/dialect.hpp): every value is a bound parameter. Repair order numbers
// are looked up exactly ("COLLATE BINARY").
#include <cstddef>
#include <string_view>

namespace zu::plans::sql {

// The import's duplicate test of a group of plans: followed by one "?" per
// plan, separated by ", ", and ")". The numbers come back as stored and are
// compared byte for byte by the caller.
inline constexpr std::string_view kSelectRepairIdsIn = "SELECT [repair_id] FROM [zu_plan] WHERE [repair_id] IN (";

// Followed by one kInsertPlanValues per plan, separated by ", ".
inline constexpr std::string_view kInsertPlans =
    "INSERT INTO [zu_plan] ([data], [repair_id], [p_id], [p_name], [if_repair], [rs], [repairer], "
    "[regional_head], [ms], [customer], [ccd], [location], [if_warn], [station], [mcn], [produce_user]) "
    "VALUES ";
inline constexpr std::string_view kInsertPlanValues = "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
inline constexpr std::size_t kInsertPlanValueCount = 16;

// The stored plan a change reads before it writes it: inside the change's
// transaction its row stays locked until the end (see db::translate), so no
// other instance's change comes between the read and the write.
inline constexpr std::string_view kSelectPlanById =
    "SELECT [data], [location], [repair_id] FROM [zu_plan] WHERE [ID] = ? FOR UPDATE";

inline constexpr std::string_view kUpdatePlanEdit =
    "UPDATE [zu_plan] SET [data] = ?, [repair_id] = ?, [p_id] = ?, [p_name] = ?, [if_repair] = ?, "
    "[rs] = ?, [repairer] = ?, [regional_head] = ?, [ms] = ?, [customer] = ?, [ccd] = ?, "
    "[if_warn] = ?, [mcn] = ?, [acd] = ?, [produce_user] = ? WHERE [ID] = ?";

inline constexpr std::string_view kUpdatePlanApproval =
    "UPDATE [zu_plan] SET [data] = ?, [state] = '已审核', [produce_user] = ? WHERE [ID] = ?";

inline constexpr std::string_view kUpdateWarning = "UPDATE [zu_plan] SET [if_warn] = ? WHERE [ID] = ?";

// Followed by one "?" per plan and ")".
inline constexpr std::string_view kUpdateWarningOfIds = "UPDATE [zu_plan] SET [if_warn] = ? WHERE [ID] IN (";

// The flag rises only where it isn't already set: the row count says whether
// this write raised it, which decides whether a notice is queued, however
// an edit and the pass interleave.
inline constexpr std::string_view kRaiseWarning =
    "UPDATE [zu_plan] SET [if_warn] = 1 WHERE [ID] = ? AND ([if_warn] IS NULL OR [if_warn] <> 1)";

// What a warning notice tells of a plan. Followed by one "?" per plan and ")".
inline constexpr std::string_view kSelectNoticeFieldsOfIds =
    "SELECT [ID], [repair_id], [p_id], [p_name], [location], [repairer], [ccd] FROM [zu_plan] WHERE [ID] IN (";

inline constexpr std::string_view kDeletePlan = "DELETE FROM [zu_plan] WHERE [ID] = ?";

inline constexpr std::string_view kSelectAllWarnings = "SELECT [ID], [data], [if_warn] FROM [zu_plan]";

inline constexpr std::string_view kDeleteProcesses = "DELETE FROM [processes] WHERE [repair_id] = ? COLLATE BINARY";

inline constexpr std::string_view kInsertProcess =
    "INSERT INTO [processes] ([repair_id], [p_id], [p_serial], [rp], [serial_id], [produce_plan], "
    "[produce_plan_use_t], [produce_user], [p_actual_finished_t], [state], [times]) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

inline constexpr std::string_view kSelectHolidaysAfter = "SELECT [day], [type] FROM [holiday] WHERE [day] > ?";

// The holiday file's export, and its import day by day: the stored type,
// then an insert or an update.
inline constexpr std::string_view kSelectAllHolidays = "SELECT [day], [type] FROM [holiday] ORDER BY [day]";
inline constexpr std::string_view kSelectHolidayType = "SELECT [type] FROM [holiday] WHERE [day] = ?";
inline constexpr std::string_view kInsertHoliday = "INSERT INTO [holiday] ([day], [type]) VALUES (?, ?)";
inline constexpr std::string_view kUpdateHolidayType = "UPDATE [holiday] SET [type] = ? WHERE [day] = ?";

// ---- the plan views: listings, their pages and the workbooks' selections ----

inline constexpr std::string_view kPlanTable = "zu_plan";
// PostgreSQL's narrow copy of the columns the views filter and order on
// (see sql/postgresql.sql), kept by triggers.
inline constexpr std::string_view kPlanListingTable = "zu_plan_listing";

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
inline constexpr std::string_view kFiguresPlanColumns = "[ID], [data], [location], [if_warn]";
inline constexpr std::string_view kIdBelow = "[ID] < ?";

// Line approval: the record of every plan of a repair order number (locked,
// as above), and the state of one process row.
inline constexpr std::string_view kSelectDataByRepairId =
    "SELECT [data], [ID] FROM [zu_plan] WHERE [repair_id] = ? COLLATE BINARY FOR UPDATE";
inline constexpr std::string_view kUpdateDataByRepairId =
    "UPDATE [zu_plan] SET [data] = ? WHERE [repair_id] = ? COLLATE BINARY";
inline constexpr std::string_view kUpdateProcessState = "UPDATE [processes] SET [state] = ? WHERE [ID] = ?";

// The import's audit rows: the plans it inserted are those after the newest
// before it (it holds the audit chain's lock throughout).
inline constexpr std::string_view kSelectLastPlanId = "SELECT MAX([ID]) FROM [zu_plan]";
inline constexpr std::string_view kSelectPlanIdsAfter =
    "SELECT [ID], [repair_id] FROM [zu_plan] WHERE [ID] > ? ORDER BY [ID]";

}  // namespace zu::plans::sql
