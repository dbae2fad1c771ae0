#pragma once
// The roles and built-in names the service's rules name, in one place.
#include <cstdint>
#include <string_view>

namespace zu::session {

// Role ids, derived from the role text of an account.
inline constexpr std::int32_t kAdministratorRole = 1;  // "管理员"
inline constexpr std::int32_t kOrdinaryUserRole = 2;   // "普通用户"
inline constexpr std::int32_t kOtherRole = 3;          // any other role text
inline constexpr std::string_view kAdministratorRoleName = "管理员";
inline constexpr std::string_view kOrdinaryUserRoleName = "普通用户";

// The one account that reviews and approves any plan without being an administrator.
inline constexpr std::string_view kBuiltInReviewer = "用户丙";

// The company's own maintenance team: the location of an account without one,
// and the only location whose plans are reviewed line by line.
inline constexpr std::string_view kOwnMaintenanceTeam = "澄屿维保";
// The on-site team.
inline constexpr std::string_view kOnSiteTeam = "现场维保";

}  // namespace zu::session
