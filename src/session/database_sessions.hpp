#pragma once
// Sessions kept in the database (table `session`, one row per user name), so
// that every instance of the service knows every login: a login on one
// instance passes the checks of another, and a refresh anywhere keeps it
// alive. The windows and rules are the in-memory registry's, timed by the
// database's clock, which all instances share.
#include <string>

#include "db/pool.hpp"
#include "session/registry.hpp"

namespace zu::session {

class DatabaseSessions final : public SessionStore {
 public:
  explicit DatabaseSessions(db::Pool& db) : db_(db) {}

  // A statement that fails answers as for a session that isn't there: the
  // request is refused (and the error logged), never let through.
  bool still_logged_in(const std::string& username) const override;
  bool record_login(const std::string& username, const std::string& uuid, int role) override;
  bool refresh(const std::string& username, const std::string& uuid) override;
  bool is_online(const std::string& username, const std::string& uuid) const override;
  bool is_administrator_online(const std::string& username, const std::string& uuid) const override;
  std::size_t live_count() const override;

 private:
  // The role of the user's session when it passes the operator check.
  std::optional<int> online_role(const std::string& username, const std::string& uuid) const;

  db::Pool& db_;
};

}  // namespace zu::session
