#pragma once
// Statements on table `user`, in neutral form (see db/dialect.hpp).
#include <string_view>

namespace zu::session::sql {

inline constexpr std::string_view kSelectUserByName =
    "SELECT [username], [password], [role_name], [role_id], [department], [department_id], "
    "[location] FROM [user] WHERE [username] = ?";

inline constexpr std::string_view kUpdatePasswordByName =
    "UPDATE [user] SET [password] = ? WHERE [username] = ?";

inline constexpr std::string_view kInsertUser =
    "INSERT INTO [user] ([username], [password], [role_name], [role_id], [department], "
    "[department_id], [state], [location]) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

inline constexpr std::string_view kCountUsers = "SELECT COUNT([ID]) FROM [user]";

}  // namespace zu::session::sql
