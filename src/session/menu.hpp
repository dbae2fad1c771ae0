#pragma once
// The navigation menu, built in code from the user's role.
#include <cstdint>
#include <string>

#include "handler/handler.hpp"
#include "session/records.hpp"

namespace zu::session {

http::Response getMenu(const handler::Call& call);  // /u_zu/getMenu

// The menu of a user of role `role_id` (0 for a user without a row) logging
// in as `username`: planning for everybody, its review entry for
// administrators and the one reviewing account, then the two administration
// groups for administrators.
MenuReply build_menu(std::int32_t role_id, const std::string& username);

}  // namespace zu::session
