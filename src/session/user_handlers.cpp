#include "session/user_handlers.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/console.hpp"
#include "base/log.hpp"
#include "db/listing.hpp"
#include "handler/replies.hpp"
#include "session/password.hpp"
#include "session/users.hpp"

namespace zu::session {

namespace {

constexpr handler::HandlerSpec kGetUsers{.log_name = "getUsers", .check = handler::Check::Administrator};
constexpr handler::HandlerSpec kPostUser{.log_name = "postUser", .check = handler::Check::Administrator};
constexpr handler::HandlerSpec kGetZuUsername{.log_name = "get_zu_username", .channel = handler::Channel::Stdout};

// Shared and built-in accounts that are never offered as maintenance staff.
constexpr std::array<std::string_view, 5> kNotStaff = {"用户甲", "用户乙", "用户丙", "用户丁", "用户戊"};

enum OperType : std::int32_t { kAddUser = 1, kEditUser = 2, kDeleteUser = 3 };

// ---- getUsers ----------------------------------------------------------------

UserListReply get_users(const handler::Call& call, const UserListRequest& request) {
  UserListReply reply;
  reply.total = read_user_page(call.db(), request.id, request.index, request.count, reply.data);
  return reply;
}

// ---- postUser ----------------------------------------------------------------

// The identifiers of the accounts named `username`; false (logged) when the
// select fails.
bool accounts_named(db::Pool& db, const std::string& username, std::vector<std::int32_t>& ids) {
  if (const db::Result error = account_ids_named(db, username, ids)) {
    log::error("postUser get user cnt err:%v", *error);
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

// The new password's hash, empty when the request keeps the stored one;
// false when a new password is too short or could not be hashed (nothing may
// be stored then).
bool new_password_hash(const UserWriteRequest& request, std::string& hash) {
  hash.clear();
  if (request.operation != kAddUser && request.password.empty()) return true;
  if (!long_enough_for_new_password(request.password)) {
    log::info("postUser password too short for user", request.username);
    return false;
  }
  hash = hash_password(request.password);
  if (hash.empty()) {
    log::error("postUser hash_password failed for user", request.username);
    return false;
  }
  return true;
}

// What an add or edit stores: every write stores an empty state and
// department id 0.
AccountFields fields_of(const UserWriteRequest& request) {
  return AccountFields{request.username, request.role, role_id_for(request.role), request.department, request.location};
}

db::Result carry_out(db::Pool& db, const UserWriteRequest& request, const std::string& hash) {
  const AccountChange change = request.operation == kAddUser    ? AccountChange::Add
                               : request.operation == kEditUser ? AccountChange::Edit
                                                                : AccountChange::Delete;
  return change_account(db, change, request.id, fields_of(request), hash, {request.operator_name, "postUser"});
}

std::int32_t write_account(db::Pool& db, const UserWriteRequest& request) {
  const std::int32_t op = request.operation;
  if (op != kAddUser && op != kEditUser && op != kDeleteUser) return kRefused;
  if (op != kAddUser && request.id == 0) {
    log::info("update userinfo req id ==0");
    return kRefused;
  }
  // Two accounts of one name would share a session and log in as whichever
  // row is read last, so a rename onto a taken name is refused like an add.
  if (op != kDeleteUser) {
    const std::int32_t free = name_is_free(db, request.username, op == kAddUser ? 0 : request.id);
    if (free != kDone) return free;
  }
  std::string hash;
  if (op != kDeleteUser && !new_password_hash(request, hash)) return kRefused;
  if (db::Result error = carry_out(db, request, hash)) {
    log::info("postUser Exec Error:", *error);
    return kRefused;
  }
  return kDone;
}

UserWriteReply post_user(const handler::Call& call, const UserWriteRequest& request) {
  return UserWriteReply{write_account(call.db(), request)};
}

// ---- get_zu_username -----------------------------------------------------------

bool is_builtin_account(const std::string& username) {
  return std::find(kNotStaff.begin(), kNotStaff.end(), username) != kNotStaff.end();
}

bool works_at(const UserAccount& user, const std::string& location) {
  if (location.empty()) return true;
  if (location == kOnSiteTeam) return user.location == kOnSiteTeam;
  if (location == kOwnMaintenanceTeam) return user.location == kOwnMaintenanceTeam || user.location.empty();
  return false;
}

StaffNamesReply get_zu_username_work(const handler::Call& call, const StaffNamesRequest& request) {
  std::vector<UserAccount> users;
  read_all_users(call.db(), users);  // a failed select simply gives no names
  StaffNamesReply reply;
  for (std::string& name : staff_names(users, request.location)) json::add_item(reply.data, std::move(name));
  return reply;
}

}  // namespace

std::vector<std::string> staff_names(const std::vector<UserAccount>& users, const std::string& location) {
  std::vector<std::string> names;
  for (const UserAccount& user : users) {
    if (is_builtin_account(user.username) || user.role_id == kOtherRole) continue;
    if (works_at(user, location)) names.push_back(user.username);
  }
  return names;
}

http::Response getUsers(const handler::Call& call) { return handler::run_json_handler(kGetUsers, call, get_users); }

http::Response postUser(const handler::Call& call) { return handler::run_json_handler(kPostUser, call, post_user); }

http::Response get_zu_username(const handler::Call& call) {
  return handler::run_json_handler(kGetZuUsername, call, get_zu_username_work);
}

}  // namespace zu::session
