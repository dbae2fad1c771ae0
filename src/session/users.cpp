#include "session/users.hpp"

#include "base/console.hpp"
#include "base/log.hpp"
#include "db/listing.hpp"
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
    if (user.Location.empty()) user.Location = std::string(kOwnMaintenanceTeam);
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

db::Result get_all_user(db::Pool& db, std::vector<useInfo>& out) {
  out.clear();
  db::Result last_row_error;
  db::Result error = db.query(sql::kSelectAllUsers, {}, [&](db::Row& row) {
    useInfo user = read_account_columns(row);
    user.State = row.text_or_empty(7);
    last_row_error = row.error();
    if (last_row_error) {
      log::info("get_all_user scan Error", *last_row_error);
      return;
    }
    out.push_back(std::move(user));
  });
  if (error) {
    log::info("get_all_user Query Error", *error);
    out.clear();
    return error;
  }
  return last_row_error;
}

namespace {

constexpr db::ListingSpec kUserListing{.log_name = "getUsers",
                                       .table = sql::kUserListTable,
                                       .columns = sql::kUserListColumns,
                                       .order = sql::kUserListOrder,
                                       .print_statements = true};

useInfo read_listed_user(db::Row& row) {
  useInfo user;
  user.Userid = row.integer_or_zero(0);
  user.Username = row.text_or_empty(1);
  user.RoleName = row.text_or_empty(2);
  user.RoleId = row.integer_or_zero(3);
  user.Department = row.text_or_empty(4);
  user.State = row.text_or_empty(5);
  user.Location = row.text_or_empty(6);
  return user;
}

db::Result exec_printed(db::Pool& db, std::string_view statement, const db::Params& params) {
  print_line(statement);
  return db.exec(statement, params);
}

}  // namespace

std::int32_t read_user_page(db::Pool& db, const std::string& name_like, std::int32_t index, std::int32_t count,
                            json::List<useInfo>& out) {
  db::Filter filter;
  filter.contains("username", name_like);
  return db::read_listing(db, kUserListing, filter, index, count, out, read_listed_user);
}

db::Result account_ids_named(db::Pool& db, const std::string& username, std::vector<std::int32_t>& ids) {
  db::Result row_error;
  const db::Result error = db.query(sql::kSelectUserIdsByName, {username}, [&](db::Row& row) {
    const std::int32_t id = row.integer_or_zero(0);
    if (row.error()) {
      row_error = row.error();
      return;
    }
    ids.push_back(id);
  });
  return error ? error : row_error;
}

db::Result insert_account(db::Pool& db, const AccountFields& f, const std::string& hash) {
  return exec_printed(db, sql::kInsertUser,
                      {f.username, hash, f.role_name, f.role_id, f.department, std::int32_t{0}, std::string(),
                       f.location});
}

db::Result update_account(db::Pool& db, std::int32_t id, const AccountFields& f, const std::string& hash) {
  if (hash.empty()) {
    return exec_printed(db, sql::kUpdateUserKeepingPassword,
                        {f.username, f.role_name, f.role_id, f.department, std::int32_t{0}, std::string(),
                         f.location, id});
  }
  return exec_printed(db, sql::kUpdateUserWithPassword,
                      {f.username, hash, f.role_name, f.role_id, f.department, std::int32_t{0}, std::string(),
                       f.location, id});
}

db::Result delete_account(db::Pool& db, std::int32_t id) { return exec_printed(db, sql::kDeleteUser, {id}); }

db::Result count_users(db::Pool& db, std::int32_t& out) {
  return db.query_int(sql::kCountUsers, {}, out);
}

std::int32_t role_id_for(const std::string& role_name) {
  if (role_name == kAdministratorRoleName) return kAdministratorRole;
  if (role_name == kOrdinaryUserRoleName) return kOrdinaryUserRole;
  return kOtherRole;
}

}  // namespace zu::session
