#pragma once
// User administration: the administrators' account list and account writes,
// and the staff names of a location that every operator may ask for.
#include <string>
#include <vector>

#include "db/pool.hpp"
#include "handler/handler.hpp"
#include "session/records.hpp"

namespace zu::session {

http::Response getUsers(const handler::Call& call);         // /u_zu/getUsers
http::Response postUser(const handler::Call& call);         // /u_zu/postUser
http::Response get_zu_username(const handler::Call& call);  // /u_zu/get_zu_username

// The names of the maintenance staff at `location`, in the order of `users`:
// built-in accounts and role 3 never; an empty location keeps everybody,
// "现场维保" and "澄屿维保" their own people (an empty account location
// counts as "澄屿维保"), any other location nobody.
std::vector<std::string> staff_names(const std::vector<UserAccount>& users, const std::string& location);

}  // namespace zu::session
