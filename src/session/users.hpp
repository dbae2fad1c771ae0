#pragma once
#include <string>

#include "db/pool.hpp"
#include "session/records.hpp"

namespace zu::session {

// The location of a user row whose location is empty.
inline constexpr const char* kOwnMaintenanceTeam = "澄屿维保";

// The account columns of kSelectUserByName, in that order (kSelectAllUsers
// starts with the same seven).
useInfo read_account_columns(db::Row& row);

// Reads the user row named `username` into `out` (Userid stays 0, State empty;
// an empty location reads as the own maintenance team). No row leaves `out`
// empty with no error: callers tell that case by the empty Username.
db::Result getUserInfo(db::Pool& db, const std::string& username, useInfo& out);

// Replaces a user's stored password by its hash.
db::Result store_password_hash(db::Pool& db, const std::string& username, const std::string& hash);

// Inserts an account with a hashed password (the command-line first administrator).
db::Result add_user(db::Pool& db, const useInfo& user);

// Number of rows in table `user`.
db::Result count_users(db::Pool& db, std::int32_t& out);

// The role id of a role text: administrator 1, ordinary user 2, anything else 3.
std::int32_t role_id_for(const std::string& role_name);

}  // namespace zu::session
