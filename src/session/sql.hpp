#pragma once
// Statements on table `user`, in neutral form (see db/dialect.hpp). User
// names are looked up exactly ("COLLATE BINARY").
#include <string_view>

namespace zu::session::sql {

inline constexpr std::string_view kSelectUserByName =
    "SELECT [username], [password], [role_name], [role_id], [department], [department_id], "
    "[location] FROM [user] WHERE [username] = ? COLLATE BINARY";

inline constexpr std::string_view kUpdatePasswordByName =
    "UPDATE [user] SET [password] = ? WHERE [username] = ? COLLATE BINARY";

inline constexpr std::string_view kInsertUser =
    "INSERT INTO [user] ([username], [password], [role_name], [role_id], [department], "
    "[department_id], [state], [location]) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

inline constexpr std::string_view kCountUsers = "SELECT COUNT([ID]) FROM [user]";

}  // namespace zu::session::sql

// ---- user administration ----------------------------------------------------

namespace zu::session::sql {

inline constexpr std::string_view kUserListTable = "user";
inline constexpr std::string_view kUserListColumns =
    "[ID], [username], [role_name], [role_id], [department], [state], [location]";
inline constexpr std::string_view kUserListOrder = "[ID] ASC";

inline constexpr std::string_view kSelectUserIdsByName = "SELECT [ID] FROM [user] WHERE [username] = ? COLLATE BINARY";

// An edit with an empty password keeps the stored hash.
inline constexpr std::string_view kUpdateUserKeepingPassword =
    "UPDATE [user] SET [username] = ?, [role_name] = ?, [role_id] = ?, [department] = ?, "
    "[department_id] = ?, [state] = ?, [location] = ? WHERE [ID] = ?";

inline constexpr std::string_view kUpdateUserWithPassword =
    "UPDATE [user] SET [username] = ?, [password] = ?, [role_name] = ?, [role_id] = ?, "
    "[department] = ?, [department_id] = ?, [state] = ?, [location] = ? WHERE [ID] = ?";

inline constexpr std::string_view kDeleteUser = "DELETE FROM [user] WHERE [ID] = ?";
inline constexpr std::string_view kSelectAccountById =
    "SELECT [ID], [username], [role_name], [role_id], [department], [department_id], [state], [location] "
    "FROM [user] WHERE [ID] = ?";

inline constexpr std::string_view kSelectAllUsers =
    "SELECT [username], [password], [role_name], [role_id], [department], [department_id], "
    "[location], [state] FROM [user]";

}  // namespace zu::session::sql
