#pragma once
// Every statement on tables `audit` and `audit_head`, in neutral form.
#include <string_view>

namespace zu::audit::sql {

// Taken first by every change that records: the head's row lock orders the
// chain's writers, here and in any other process on the same database.
inline constexpr std::string_view kLockHead = "UPDATE [audit_head] SET [entries] = [entries] + ? WHERE [ID] = 1";
inline constexpr std::string_view kSelectHead = "SELECT [last_hash], [anchor] FROM [audit_head] WHERE [ID] = 1";
inline constexpr std::string_view kUpdateHeadHash = "UPDATE [audit_head] SET [last_hash] = ? WHERE [ID] = 1";
// Followed by kEntryValues once per row (see insert_entries_statement).
inline constexpr std::string_view kInsertEntries =
    "INSERT INTO [audit] ([at], [operator], [action], [entity], [entity_id], [entity_key], [before], [after], "
    "[hash]) VALUES ";
inline constexpr std::string_view kEntryValues = "(?, ?, ?, ?, ?, ?, ?, ?, ?)";
inline constexpr std::string_view kSelectChain =
    "SELECT [ID], [at], [operator], [action], [entity], [entity_id], [entity_key], [before], [after], [hash] "
    "FROM [audit] ORDER BY [ID]";

// The listing and the workbook: rows newest first under the request's filters.
inline constexpr std::string_view kListingTable = "audit";
inline constexpr std::string_view kListingColumns =
    "[ID], [at], [operator], [action], [entity], [entity_id], [entity_key], [before], [after]";
inline constexpr std::string_view kSelectListed =
    "SELECT [ID], [at], [operator], [action], [entity], [entity_id], [entity_key], [before], [after] FROM [audit]";
inline constexpr std::string_view kListingOrder = "[ID] DESC";
// `at` is ISO 8601 text in UTC, which orders as the times do.
inline constexpr std::string_view kAtFrom = "[at] >= ?";
inline constexpr std::string_view kAtBefore = "[at] < ?";

// Retention: the newest row older than the cutoff, then every row up to it.
inline constexpr std::string_view kSelectLastExpired =
    "SELECT [ID], [hash] FROM [audit] WHERE [ID] = (SELECT MAX([ID]) FROM [audit] WHERE [at] < ?)";
inline constexpr std::string_view kDeleteThrough = "DELETE FROM [audit] WHERE [ID] <= ?";
inline constexpr std::string_view kUpdateHeadAnchor = "UPDATE [audit_head] SET [anchor] = ? WHERE [ID] = 1";

}  // namespace zu::audit::sql
