#include "session/login_handlers.hpp"

#include <cstdio>

#include "base/log.hpp"
#include "handler/replies.hpp"
#include "session/login_throttle.hpp"
#include "session/password.hpp"
#include "session/registry.hpp"
#include "session/users.hpp"
#include "session/uuid.hpp"

namespace zu::session {

namespace {

constexpr handler::HandlerSpec kLogin{.log_name = "Login", .check = handler::Check::None};
constexpr handler::HandlerSpec kLoginOut{.log_name = "LoginOut", .check = handler::Check::None};
constexpr handler::HandlerSpec kRefresh{.log_name = "refreshUser",
                                       .channel = handler::Channel::None,
                                       .check = handler::Check::None};

void print_user(useInfo user) {
  user.Password.clear();
  const std::string line = "login user: " + json::encode(user) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// A plain password from before hashing is replaced by its hash once it has
// been shown to be right; a failure here doesn't undo the login.
void upgrade_plain_password(db::Pool& db, const useInfo& user, const std::string& password,
                            const std::string& client) {
  if (is_password_hash(user.Password)) return;
  const std::string hash = hash_password(password, client);
  if (hash.empty()) {
    log::error("login::hash_password failed for user", user.Username);
    return;
  }
  if (db::Result error = store_password_hash(db, user.Username, hash)) {
    log::error("login::update password err:", *error);
  }
}

// While an account or a client address is being guessed at, its logins are
// answered as a wrong password without a look at the password.
bool turned_away(const LoginReq& request, const std::string& client) {
  const LoginThrottle::Verdict verdict = login_throttle().check(request.Username, client);
  if (verdict.first_of_delay) {
    log::error("Login throttled after repeated wrong passwords, user %s, client %s, for %d ms", request.Username,
               client, verdict.remaining.count());
  }
  return verdict.delayed;
}

std::int32_t check_login(const handler::Call& call, const LoginReq& request, useInfo& user) {
  const std::string& client = call.request.client_address;
  if (turned_away(request, client)) return kRefused;
  const db::Result error = getUserInfo(call.db(), request.Username, user);
  print_user(user);
  if (error) {
    log::error("login::getUserInfo err:", *error);
    return kRefused;
  }
  if (user.Username.empty()) {
    verify_for_unknown_user(request.Password, client);  // as long as a wrong password
    login_throttle().failed(request.Username, client);
    return kRefused;
  }
  if (sessions().still_logged_in(request.Username)) return kNotDone;
  if (!verify_password(user.Password, request.Password, client)) {
    login_throttle().failed(request.Username, client);
    return kRefused;
  }
  login_throttle().succeeded(request.Username);
  upgrade_plain_password(call.db(), user, request.Password, client);
  return kDone;
}

LoginResp login(const handler::Call& call, const LoginReq& request) {
  LoginResp reply;
  reply.Url = "main.html";
  useInfo user;
  reply.Ret = check_login(call, request, user);
  if (reply.Ret != kDone) return reply;
  reply.Uuid = getUuid();
  sessions().record_login(request.Username, reply.Uuid, user.RoleId);
  reply.RoleId = user.RoleId;
  reply.Did = user.DepartmentId;
  reply.Loc = user.Location;
  return reply;
}

// Logout changes nothing: the session simply stops passing the checks once
// the front-end stops refreshing it.
CommonResp login_out(const handler::Call&, const LoginOutReq&) { return CommonResp{}; }

CommonResp refresh(const handler::Call&, const RefreshUserReq& request) {
  CommonResp reply;
  reply.Ret = sessions().refresh(request.Username, request.Uuid) ? kDone : kRefused;
  return reply;
}

}  // namespace

// The reply carries the session identifier: no cache may keep it.
http::Response Login(const handler::Call& call) {
  http::Response response = handler::run_json_handler(kLogin, call, login);
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

http::Response LoginOut(const handler::Call& call) {
  return handler::run_json_handler(kLoginOut, call, login_out);
}

http::Response refreshUser(const handler::Call& call) {
  return handler::run_json_handler(kRefresh, call, refresh);
}

}  // namespace zu::session
