#include "session/user_handlers.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/log.hpp"
#include "handler/replies.hpp"
#include "db/listing.hpp"
#include "base/console.hpp"
#include "session/password.hpp"
#include "session/sql.hpp"
#include "session/users.hpp"

namespace zu::session {

namespace {

constexpr handler::HandlerSpec kGetUsers{.log_name = "getUsers", .check = handler::Check::Administrator};
constexpr handler::HandlerSpec kPostUser{.log_name = "postUser", .check = handler::Check::Administrator};
constexpr handler::HandlerSpec kGetZuUsername{.log_name = "get_zu_username",
                                             .channel = handler::Channel::Stdout};

constexpr db::ListingSpec kUserListing{.log_name = "getUsers",
                                   .table = sql::kUserListTable,
                                   .columns = sql::kUserListColumns,
                                   .order = sql::kUserListOrder,
                                   .print_statements = true};

// Shared and built-in accounts that are never offered as maintenance staff.
constexpr std::array<std::string_view, 5> kNotStaff = {"用户甲", "用户乙", "用户丙", "用户丁", "用户戊"};
constexpr const char* kOnSiteTeam = "现场维保";

enum OperType : std::int32_t { kAddUser = 1, kEditUser = 2, kDeleteUser = 3 };

// ---- getUsers ----------------------------------------------------------------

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

GetUsersResp get_users(const handler::Call& call, const getUsersReq& request) {
  db::Filter filter;
  filter.contains("username", request.Id);
  GetUsersResp reply;
  reply.Total = db::read_listing(call.db(), kUserListing, filter, request.Index, request.Count, reply.Data,
                             read_listed_user);
  return reply;
}

// ---- postUser ----------------------------------------------------------------

// The identifiers of the accounts named `username`; false (logged) when the
// select fails.
bool accounts_named(db::Pool& db, const std::string& username, std::vector<std::int32_t>& ids) {
  db::Result row_error;
  const db::Result error = db.query(sql::kSelectUserIdsByName, {username}, [&](db::Row& row) {
    const std::int32_t id = row.integer_or_zero(0);
    if (row.error()) {
      row_error = row.error();
      return;
    }
    ids.push_back(id);
  });
  if (error || row_error) {
    log::error("postUser get user cnt err:%v", error ? *error : *row_error);
    return false;
  }
  return true;
}

// kDone when the name is free for account `own_id` (0 for a new account),
// kNotDone when another account has it, kRefused when the lookup failed.
std::int32_t name_is_free(db::Pool& db, const std::string& username, std::int32_t own_id) {
  std::vector<std::int32_t> ids;
  if (!accounts_named(db, username, ids)) return kRefused;
  const bool taken = std::any_of(ids.begin(), ids.end(), [&](std::int32_t id) { return id != own_id; });
  return taken ? kNotDone : kDone;
}

// The statement that carries out the request; false when a new password is
// too short or could not be hashed (nothing may be stored then).
bool account_statement(const PostUserReq& request, db::Statement& out) {
  const std::int32_t role_id = role_id_for(request.Role);
  const std::int32_t department_id = 0;
  const std::string state;
  if (request.OperType == kDeleteUser) {
    out = {std::string(sql::kDeleteUser), {request.Id}};
    return true;
  }
  std::string hash;
  if (request.OperType == kAddUser || !request.Password.empty()) {
    if (!long_enough_for_new_password(request.Password)) {
      log::info("postUser password too short for user", request.Username);
      return false;
    }
    hash = hash_password(request.Password);
    if (hash.empty()) {
      log::error("postUser hash_password failed for user", request.Username);
      return false;
    }
  }
  if (request.OperType == kAddUser) {
    out = {std::string(sql::kInsertUser),
           {request.Username, hash, request.Role, role_id, request.Department, department_id, state,
            request.Location}};
  } else if (hash.empty()) {
    out = {std::string(sql::kUpdateUserKeepingPassword),
           {request.Username, request.Role, role_id, request.Department, department_id, state,
            request.Location, request.Id}};
  } else {
    out = {std::string(sql::kUpdateUserWithPassword),
           {request.Username, hash, request.Role, role_id, request.Department, department_id, state,
            request.Location, request.Id}};
  }
  return true;
}

std::int32_t write_account(db::Pool& db, const PostUserReq& request) {
  const std::int32_t op = request.OperType;
  if (op != kAddUser && op != kEditUser && op != kDeleteUser) return kRefused;
  if (op != kAddUser && request.Id == 0) {
    log::info("update userinfo req id ==0");
    return kRefused;
  }
  // Two accounts of one name would share a session and log in as whichever
  // row is read last, so a rename onto a taken name is refused like an add.
  if (op != kDeleteUser) {
    const std::int32_t free = name_is_free(db, request.Username, op == kAddUser ? 0 : request.Id);
    if (free != kDone) return free;
  }
  db::Statement statement;
  if (!account_statement(request, statement)) return kRefused;
  print_line(statement.text);
  if (db::Result error = db.exec(statement)) {
    log::info("postUser Exec Error:", *error);
    return kRefused;
  }
  return kDone;
}

PostUserResp post_user(const handler::Call& call, const PostUserReq& request) {
  return PostUserResp{write_account(call.db(), request)};
}

// ---- get_zu_username -----------------------------------------------------------

bool is_builtin_account(const std::string& username) {
  return std::find(kNotStaff.begin(), kNotStaff.end(), username) != kNotStaff.end();
}

bool works_at(const useInfo& user, const std::string& location) {
  if (location.empty()) return true;
  if (location == kOnSiteTeam) return user.Location == kOnSiteTeam;
  if (location == kOwnMaintenanceTeam) return user.Location == kOwnMaintenanceTeam || user.Location.empty();
  return false;
}

get_zu_username_resp get_zu_username_work(const handler::Call& call, const get_zu_username_req& request) {
  std::vector<useInfo> users;
  get_all_user(call.db(), users);  // a failed select simply gives no names
  get_zu_username_resp reply;
  for (std::string& name : staff_names(users, request.Location)) json::add_item(reply.Data, std::move(name));
  return reply;
}

}  // namespace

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

std::vector<std::string> staff_names(const std::vector<useInfo>& users, const std::string& location) {
  std::vector<std::string> names;
  for (const useInfo& user : users) {
    if (is_builtin_account(user.Username) || user.RoleId == 3) continue;
    if (works_at(user, location)) names.push_back(user.Username);
  }
  return names;
}

http::Response getUsers(const handler::Call& call) { return handler::run_json_handler(kGetUsers, call, get_users); }

http::Response postUser(const handler::Call& call) { return handler::run_json_handler(kPostUser, call, post_user); }

http::Response get_zu_username(const handler::Call& call) {
  return handler::run_json_handler(kGetZuUsername, call, get_zu_username_work);
}

}  // namespace zu::session
