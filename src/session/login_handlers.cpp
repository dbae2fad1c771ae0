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

LoginCounts& login_counts() {
  static LoginCounts counts;
  return counts;
}

namespace {

constexpr handler::HandlerSpec kLogin{.log_name = "Login", .check = handler::Check::None};
constexpr handler::HandlerSpec kLoginOut{.log_name = "LoginOut", .check = handler::Check::None};
constexpr handler::HandlerSpec kRefresh{
    .log_name = "refreshUser", .channel = handler::Channel::None, .check = handler::Check::None};

void print_user(UserAccount user) {
  user.password.clear();
  const std::string line = "login user: " + json::encode(user) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// A plain password from before hashing is replaced by its hash once it has
// been shown to be right; a failure here doesn't undo the login.
void upgrade_plain_password(db::Pool& db, const UserAccount& user, const std::string& password,
                            const std::string& client) {
  if (is_password_hash(user.password)) return;
  const std::string hash = hash_password(password, client);
  if (hash.empty()) {
    log::error("login::hash_password failed for user", user.username);
    return;
  }
  if (db::Result error = store_password_hash(db, user.username, hash)) {
    log::error("login::update password err:", *error);
  }
}

// While an account or a client address is being guessed at, its logins are
// answered as a wrong password without a look at the password.
bool turned_away(const LoginRequest& request, const std::string& client) {
  const LoginThrottle::Verdict verdict = login_throttle().check(request.username, client);
  if (verdict.first_of_delay) {
    log::error("Login throttled after repeated wrong passwords, user %s, client %s, for %d ms", request.username,
               client, verdict.remaining.count());
  }
  if (verdict.delayed) login_counts().throttled.add();
  return verdict.delayed;
}

std::int32_t check_login(const handler::Call& call, const LoginRequest& request, UserAccount& user) {
  const std::string& client = call.request.client_address;
  if (turned_away(request, client)) return kRefused;
  const db::Result error = read_user(call.db(), request.username, user);
  print_user(user);
  if (error) {
    log::error("login::getUserInfo err:", *error);
    return kRefused;
  }
  if (user.username.empty()) {
    verify_for_unknown_user(request.password, client);  // as long as a wrong password
    login_throttle().failed(request.username, client);
    login_counts().failed.add();
    return kRefused;
  }
  if (sessions().still_logged_in(request.username)) return kNotDone;
  if (!verify_password(user.password, request.password, client)) {
    login_throttle().failed(request.username, client);
    login_counts().failed.add();
    return kRefused;
  }
  login_throttle().succeeded(request.username);
  upgrade_plain_password(call.db(), user, request.password, client);
  return kDone;
}

LoginReply login(const handler::Call& call, const LoginRequest& request) {
  LoginReply reply;
  reply.url = "main.html";
  UserAccount user;
  reply.result = check_login(call, request, user);
  if (reply.result != kDone) return reply;
  reply.uuid = new_session_id();
  if (!sessions().record_login(request.username, reply.uuid, user.role_id)) {
    // The session store (the database's, see DatabaseSessions) failed: the
    // identifier would pass no check.
    return LoginReply{.result = kRefused, .url = reply.url};
  }
  reply.role_id = user.role_id;
  reply.department_id = user.department_id;
  reply.location = user.location;
  return reply;
}

// Logout changes nothing: the session simply stops passing the checks once
// the front-end stops refreshing it.
CommonReply login_out(const handler::Call&, const LogoutRequest&) { return CommonReply{}; }

CommonReply refresh(const handler::Call&, const RefreshRequest& request) {
  CommonReply reply;
  reply.result = sessions().refresh(request.username, request.uuid) ? kDone : kRefused;
  return reply;
}

}  // namespace

// The reply carries the session identifier: no cache may keep it.
http::Response Login(const handler::Call& call) {
  http::Response response = handler::run_json_handler(kLogin, call, login);
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

http::Response LoginOut(const handler::Call& call) { return handler::run_json_handler(kLoginOut, call, login_out); }

http::Response refreshUser(const handler::Call& call) { return handler::run_json_handler(kRefresh, call, refresh); }

}  // namespace zu::session
