#pragma once
// Statements on table `zu_temp_plan`, in neutral form (see db/dialect.hpp):
// every value is a bound parameter. Every write sets `data` and the columns
// that mirror it in the same statement.
#include <string_view>

namespace zu::tempwork::sql {

inline constexpr std::string_view kTable = "zu_temp_plan";

inline constexpr std::string_view kSelectIdByTask =
    "SELECT [ID] FROM [zu_temp_plan] WHERE [return_task] = ? COLLATE BINARY AND [p_id] = ? COLLATE BINARY "
    "AND [p_serial] = ? COLLATE BINARY";

inline constexpr std::string_view kInsertTask =
    "INSERT INTO [zu_temp_plan] ([data], [return_task], [head], [p_id], [p_name], [p_serial], [repairer], "
    "[rt], [if_do], [state], [if_e1]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The stored task a change reads before it writes it, locked in the change's
// transaction until it ends (see db::translate).
inline constexpr std::string_view kSelectTaskById = "SELECT [data] FROM [zu_temp_plan] WHERE [ID] = ? FOR UPDATE";

// The workers' edit: every mirrored column, acd and if_e1 included.
inline constexpr std::string_view kUpdateTaskEdit =
    "UPDATE [zu_temp_plan] SET [data] = ?, [return_task] = ?, [head] = ?, [p_id] = ?, [p_name] = ?, "
    "[p_serial] = ?, [repairer] = ?, [rt] = ?, [if_do] = ?, [if_e1] = ?, [state] = ?, [acd] = ? "
    "WHERE [ID] = ?";

// The approval leaves if_e1 and acd as they are.
inline constexpr std::string_view kUpdateTaskApproval =
    "UPDATE [zu_temp_plan] SET [data] = ?, [return_task] = ?, [head] = ?, [p_id] = ?, [p_name] = ?, "
    "[p_serial] = ?, [repairer] = ?, [rt] = ?, [if_do] = ?, [state] = ? WHERE [ID] = ?";

inline constexpr std::string_view kDeleteTask = "DELETE FROM [zu_temp_plan] WHERE [ID] = ?";

// Listings and the task list: the columns of a page row; the task list also
// reads the completion date its next chunk goes on from.
inline constexpr std::string_view kListingColumns = "[ID], [data]";
inline constexpr std::string_view kTaskListColumns = "[ID], [data], [acd]";

// The task list's rows after the last one read, in the listing's order:
// after a dated row, the older dates, the same date with a lower ID, and
// every undated row; after an undated row, the undated rows with a lower ID.
inline constexpr std::string_view kAfterDatedRow = "([acd] < ? OR ([acd] = ? AND [ID] < ?) OR [acd] IS NULL)";
inline constexpr std::string_view kAfterUndatedRow = "([acd] IS NULL AND [ID] < ?)";

// By completion date, newest first, with the tasks that have none last; the
// identifier breaks ties so that every task lands on exactly one page.
inline constexpr std::string_view kListingOrder = "[acd] DESC, [ID] DESC";

// The fee statement, newest task first (kFeeOrder); its filter follows kSelectForFees. On
// SQLite it goes chunk by chunk below the last ID read.
inline constexpr std::string_view kSelectForFees = "SELECT [ID], [data] FROM [zu_temp_plan]";
inline constexpr std::string_view kFeeColumns = "[ID], [data]";
inline constexpr std::string_view kFeeOrder = "[ID] DESC";
inline constexpr std::string_view kIdBelow = "[ID] < ?";

}  // namespace zu::tempwork::sql
