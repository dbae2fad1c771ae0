#pragma once
// Every statement on tables `audit` and `audit_head`, in neutral form.
#include <string_view>

namespace zu::audit::sql {

// Taken first by every change that records: the head's row lock orders the
// chain's writers, here and in any other process on the same database.
inline constexpr std::string_view kLockHead = "UPDATE [audit_head] SET [entries] = [entries] + ? WHERE [ID] = 1";
inline constexpr std::string_view kSelectHead = "SELECT [last_hash] FROM [audit_head] WHERE [ID] = 1";
inline constexpr std::string_view kUpdateHeadHash = "UPDATE [audit_head] SET [last_hash] = ? WHERE [ID] = 1";
// Followed by kEntryValues once per row (see insert_entries_statement).
inline constexpr std::string_view kInsertEntries =
    "INSERT INTO [audit] ([at], [operator], [action], [entity], [entity_id], [entity_key], [before], [after], "
    "[hash]) VALUES ";
inline constexpr std::string_view kEntryValues = "(?, ?, ?, ?, ?, ?, ?, ?, ?)";
inline constexpr std::string_view kSelectChain =
    "SELECT [ID], [at], [operator], [action], [entity], [entity_id], [entity_key], [before], [after], [hash] "
    "FROM [audit] ORDER BY [ID]";

}  // namespace zu::audit::sql
