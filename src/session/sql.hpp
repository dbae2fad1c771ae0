/*
 * SQL text for the user and session tables, with ? placeholders bound in the order they appear.
 * Every lookup by user name adds COLLATE BINARY so that names compare exactly. The session
 * statements take their times from NOW_MS() in milliseconds and take the window lengths as bound
 * values, so each instance of the service measures against the same clock.
 */
#pragma once
// Statements on table `user`, in neutral form (see db/dialect.hpp). User
// names are looked up exactly ("COLLATE BINARY").
#include <string_view>

namespace zu::session::sql {

// The column order is the order a reader takes the row in. Neither [ID] nor [state] is selected
// here.
inline constexpr std::string_view kSelectUserByName =
    "SELECT [username], [password], [role_name], [role_id], [department], [department_id], "
    "[location] FROM [user] WHERE [username] = ? COLLATE BINARY";

inline constexpr std::string_view kUpdatePasswordByName =
    "UPDATE [user] SET [password] = ? WHERE [username] = ? COLLATE BINARY";

inline constexpr std::string_view kInsertUser =
    "INSERT INTO [user] ([username], [password], [role_name], [role_id], [department], "
    "[department_id], [state], [location]) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

// Counts non-null [ID] values, so one row per stored user.
inline constexpr std::string_view kCountUsers = "SELECT COUNT([ID]) FROM [user]";

}  // namespace zu::session::sql

// ---- user administration ----------------------------------------------------

namespace zu::session::sql {

// Table, column list and order are kept apart rather than as one statement, so a listing query is
// put together from them.
inline constexpr std::string_view kUserListTable = "user";
inline constexpr std::string_view kUserListColumns =
    "[ID], [username], [role_name], [role_id], [department], [state], [location]";
inline constexpr std::string_view kUserListOrder = "[ID] ASC";

inline constexpr std::string_view kSelectUserIdsByName = "SELECT [ID] FROM [user] WHERE [username] = ? COLLATE BINARY";

// An edit with an empty password keeps the stored hash.
inline constexpr std::string_view kUpdateUserKeepingPassword =
    "UPDATE [user] SET [username] = ?, [role_name] = ?, [role_id] = ?, [department] = ?, "
    "[department_id] = ?, [state] = ?, [location] = ? WHERE [ID] = ?";

// Nine placeholders, with password second and the row's [ID] last.
inline constexpr std::string_view kUpdateUserWithPassword =
    "UPDATE [user] SET [username] = ?, [password] = ?, [role_name] = ?, [role_id] = ?, "
    "[department] = ?, [department_id] = ?, [state] = ?, [location] = ? WHERE [ID] = ?";

inline constexpr std::string_view kDeleteUser = "DELETE FROM [user] WHERE [ID] = ?";
inline constexpr std::string_view kSelectAccountById =
    "SELECT [ID], [username], [role_name], [role_id], [department], [department_id], [state], [location] "
    "FROM [user] WHERE [ID] = ?";

// Reads [state] after [location], unlike kSelectUserByName, which leaves it out.
inline constexpr std::string_view kSelectAllUsers =
    "SELECT [username], [password], [role_name], [role_id], [department], [department_id], "
    "[location], [state] FROM [user]";

}  // namespace zu::session::sql

// ---- sessions kept in the database (session_store = database) ----------------

namespace zu::session::sql {

// Times are the database's clock (NOW_MS(), see db/dialect.hpp) in
// milliseconds; the windows are bound.
inline constexpr std::string_view kSessionStillLoggedIn =
    "SELECT COUNT(*) FROM [session] WHERE [username] = ? COLLATE BINARY AND NOW_MS() < [expire_ms] "
    "AND NOW_MS() - [refresh_ms] < ?";
// Resets both times from one NOW_MS(); the bound value is the expiry span in milliseconds.
inline constexpr std::string_view kSessionReplace =
    "UPDATE [session] SET [uuid] = ?, [role] = ?, [refresh_ms] = NOW_MS(), [expire_ms] = NOW_MS() + ? "
    "WHERE [username] = ? COLLATE BINARY";
// Bound in order: username, uuid, role, then the expiry span added to NOW_MS().
inline constexpr std::string_view kSessionInsert =
    "INSERT INTO [session] ([username], [uuid], [role], [refresh_ms], [expire_ms]) "
    "VALUES (?, ?, ?, NOW_MS(), NOW_MS() + ?)";
// refreshUser: one statement, the row count answers.
inline constexpr std::string_view kSessionRefresh =
    "UPDATE [session] SET [refresh_ms] = NOW_MS(), [expire_ms] = NOW_MS() + ? "
    "WHERE [username] = ? COLLATE BINARY AND [uuid] = ? AND NOW_MS() < [expire_ms]";
// Returns the role, so the administrator check can use the same row. The window test is a strict
// millisecond < rather than SessionRegistry's whole-second <=, so any match with it rests on the
// bound value.
inline constexpr std::string_view kSessionOnline =
    "SELECT [role] FROM [session] WHERE [username] = ? COLLATE BINARY AND [uuid] = ? "
    "AND NOW_MS() - [refresh_ms] < ?";
// Has no uuid or username condition: every row refreshed within the bound window counts.
inline constexpr std::string_view kSessionLiveCount =
    "SELECT COUNT(*) FROM [session] WHERE NOW_MS() - [refresh_ms] < ?";

}  // namespace zu::session::sql
