#include "session/users.hpp"

#include "base/log.hpp"
#include "session/sql.hpp"

namespace zu::session {

useInfo read_account_columns(db::Row& row) {
  useInfo user;
  user.Username = row.text_or_empty(0);
  user.Password = row.text_or_empty(1);
  user.RoleName = row.text_or_empty(2);
  user.RoleId = row.integer_or_zero(3);
  user.Department = row.text_or_empty(4);
  user.DepartmentId = row.integer_or_zero(5);
  user.Location = row.text_or_empty(6);
  return user;
}

db::Result getUserInfo(db::Pool& db, const std::string& username, useInfo& out) {
  out = useInfo{};
  db::Result last_row_error;
  db::Result error = db.query(sql::kSelectUserByName, {username}, [&](db::Row& row) {
    useInfo user = read_account_columns(row);
    // Only the last row's read error is kept: a clean later row forgets it.
    last_row_error = row.error();
    if (last_row_error) log::info("Query Error", *last_row_error);
    if (user.Location.empty()) user.Location = kOwnMaintenanceTeam;
    out = std::move(user);
  });
  if (error) {
    log::info("getUserInfo Query Error", *error);
    out = useInfo{};
    return error;
  }
  return last_row_error;
}

db::Result store_password_hash(db::Pool& db, const std::string& username, const std::string& hash) {
  return db.exec(sql::kUpdatePasswordByName, {hash, username});
}

db::Result add_user(db::Pool& db, const useInfo& user) {
  return db.exec(sql::kInsertUser, {user.Username, user.Password, user.RoleName, user.RoleId,
                                    user.Department, user.DepartmentId, user.State, user.Location});
}

db::Result count_users(db::Pool& db, std::int32_t& out) {
  return db.query_int(sql::kCountUsers, {}, out);
}

std::int32_t role_id_for(const std::string& role_name) {
  if (role_name == "管理员") return 1;
  if (role_name == "普通用户") return 2;
  return 3;
}

}  // namespace zu::session
