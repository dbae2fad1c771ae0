#pragma once
// Statements on tables `zu_plan`, `processes` and `holiday`, in neutral form
// (see db/dialect.hpp): every value is a bound parameter. Repair order numbers
// are looked up exactly ("COLLATE BINARY").
#include <cstddef>
#include <string_view>

namespace zu::plans::sql {

inline constexpr std::string_view kSelectPlanIdByRepairId =
    "SELECT [ID] FROM [zu_plan] WHERE [repair_id] = ? COLLATE BINARY";

// Followed by one kInsertPlanValues per plan, separated by ", ".
inline constexpr std::string_view kInsertPlans =
    "INSERT INTO [zu_plan] ([data], [repair_id], [p_id], [p_name], [if_repair], [rs], [repairer], "
    "[regional_head], [ms], [customer], [ccd], [location], [if_warn], [station], [mcn], [produce_user]) "
    "VALUES ";
inline constexpr std::string_view kInsertPlanValues = "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
inline constexpr std::size_t kInsertPlanValueCount = 16;

// `repair_id` beside the two columns of the plan read: the plan is locked by
// the number its row is found by.
inline constexpr std::string_view kSelectPlanById =
    "SELECT [data], [location], [repair_id] FROM [zu_plan] WHERE [ID] = ?";

inline constexpr std::string_view kUpdatePlanEdit =
    "UPDATE [zu_plan] SET [data] = ?, [repair_id] = ?, [p_id] = ?, [p_name] = ?, [if_repair] = ?, "
    "[rs] = ?, [repairer] = ?, [regional_head] = ?, [ms] = ?, [customer] = ?, [ccd] = ?, "
    "[if_warn] = ?, [mcn] = ?, [acd] = ?, [produce_user] = ? WHERE [ID] = ?";

inline constexpr std::string_view kUpdatePlanApproval =
    "UPDATE [zu_plan] SET [data] = ?, [state] = '已审核', [produce_user] = ? WHERE [ID] = ?";

inline constexpr std::string_view kUpdateWarning = "UPDATE [zu_plan] SET [if_warn] = ? WHERE [ID] = ?";

// Followed by one "?" per plan and ")".
inline constexpr std::string_view kUpdateWarningOfIds = "UPDATE [zu_plan] SET [if_warn] = ? WHERE [ID] IN (";

inline constexpr std::string_view kDeletePlan = "DELETE FROM [zu_plan] WHERE [ID] = ?";

inline constexpr std::string_view kSelectAllWarnings = "SELECT [ID], [data], [if_warn] FROM [zu_plan]";

inline constexpr std::string_view kDeleteProcesses = "DELETE FROM [processes] WHERE [repair_id] = ? COLLATE BINARY";

inline constexpr std::string_view kInsertProcess =
    "INSERT INTO [processes] ([repair_id], [p_id], [p_serial], [rp], [serial_id], [produce_plan], "
    "[produce_plan_use_t], [produce_user], [p_actual_finished_t], [state], [times]) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

inline constexpr std::string_view kSelectHolidaysAfter =
    "SELECT [day], [type] FROM [holiday] WHERE [day] > ?";

}  // namespace zu::plans::sql
