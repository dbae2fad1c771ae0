/*
 * Implements SessionStore on the shared database: each operation runs one statement with the
 * registry's windows given in milliseconds, and a failed statement is logged and answered as an
 * absent session. Login tries replacing the user's row before inserting one; both online checks
 * use one query that yields the session's role.
 */
#include "session/database_sessions.hpp"

#include <chrono>
#include <cstdint>

#include "base/log.hpp"
#include "session/roles.hpp"
#include "session/sql.hpp"

namespace zu::session {

namespace {

// The registry's windows in milliseconds: "at most n whole seconds" is
// "less than n + 1 seconds".
constexpr std::int32_t kLoginBlockedMs = static_cast<std::int32_t>((kRefreshSpan + 1) * 1000);
// One second wider than the login-blocked window: with a span of 3 s, a login is blocked for under
// 4000 ms and a session counts as online for under 5000 ms.
constexpr std::int32_t kOnlineMs = static_cast<std::int32_t>((kRefreshSpan + 2) * 1000);
constexpr std::int32_t kExpireMs =
    static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(kExpireSpan).count());

void log_failure(const char* what, const db::Error& error) { log::error("session store %s err:%v", what, error); }

}  // namespace

bool DatabaseSessions::still_logged_in(const std::string& username) const {
  std::int32_t count = 0;
  if (db::Result error = db_.query_int(sql::kSessionStillLoggedIn, {username, kLoginBlockedMs}, count)) {
    log_failure("login check", *error);
    return false;
  }
  return count > 0;
}

// One row per user: replaced where there is one, else added. Two logins of
// the same user at once on two instances: the second insert meets the
// first's row and replaces it instead.
bool DatabaseSessions::record_login(const std::string& username, const std::string& uuid, int role) {
  // Two rounds: when the insert fails because another instance inserted the same user in between,
  // the second round's replace finds that row.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::int64_t replaced = 0;
    if (db::Result error = db_.exec(sql::kSessionReplace, {uuid, role, kExpireMs, username}, &replaced)) {
      log_failure("login", *error);
      return false;
    }
    if (replaced > 0) return true;
    // An insert error is not logged here; it only sends the loop round again.
    if (!db_.exec(sql::kSessionInsert, {username, uuid, role, kExpireMs})) return true;
  }
  log::error("session store login err: the session row of", username, "can be neither added nor replaced");
  return false;
}

bool DatabaseSessions::refresh(const std::string& username, const std::string& uuid) {
  std::int64_t refreshed = 0;
  if (db::Result error = db_.exec(sql::kSessionRefresh, {kExpireMs, username, uuid}, &refreshed)) {
    log_failure("refresh", *error);
    return false;
  }
  // Exactly one row must match user and identifier; zero means the session has expired or been
  // replaced by a newer login.
  return refreshed == 1;
}

std::optional<int> DatabaseSessions::online_role(const std::string& username, const std::string& uuid) const {
  std::optional<int> role;
  db::Result error = db_.query(sql::kSessionOnline, {username, uuid, kOnlineMs}, [&](db::Row& row) {
    const std::optional<std::int32_t> value = row.integer(0);
    // A null role reads as 0; a row that can't be read leaves role empty, so the check fails.
    if (!row.error()) role = value.value_or(0);
  });
  if (error) {
    log_failure("operator check", *error);
    return std::nullopt;
  }
  return role;
}

bool DatabaseSessions::is_online(const std::string& username, const std::string& uuid) const {
  return online_role(username, uuid).has_value();
}

bool DatabaseSessions::is_administrator_online(const std::string& username, const std::string& uuid) const {
  // An empty optional never equals the role, so a missing or failed session is never an
  // administrator.
  return online_role(username, uuid) == kAdministratorRole;
}

std::size_t DatabaseSessions::live_count() const {
  std::int32_t count = 0;
  if (db::Result error = db_.query_int(sql::kSessionLiveCount, {kOnlineMs}, count)) {
    log_failure("count", *error);
    return 0;
  }
  return static_cast<std::size_t>(count);
}

}  // namespace zu::session
