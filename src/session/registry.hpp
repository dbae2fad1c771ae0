#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace zu::session {

using Clock = std::chrono::steady_clock;

// An operator counts as online while the whole seconds since the last
// refresh are at most kRefreshSpan + 1; a new login of the same user is
// refused while they are at most kRefreshSpan.
inline constexpr std::int64_t kRefreshSpan = 5;
// A session that was not refreshed for this long can only be replaced by a
// new login.
inline constexpr std::chrono::seconds kExpireSpan{25};

// One user's session, as the registry keeps it (in memory only).
struct SessionRecord {
  std::string uuid;
  std::string username;
  Clock::time_point refresh_time{};
  Clock::time_point expire_time{};
  int role = 0;
};

// Where the sessions are kept: the rules of the windows above, whatever the
// keeping. In memory (SessionRegistry, one process) or in the database
// (DatabaseSessions, shared by every instance of the service).
class SessionStore {
 public:
  virtual ~SessionStore() = default;
  // A new login of this user must be refused: the current session is
  // neither expired nor older than kRefreshSpan whole seconds.
  virtual bool still_logged_in(const std::string& username) const = 0;
  // Records a successful login, replacing any earlier session of the user;
  // false when it could not be recorded.
  virtual bool record_login(const std::string& username, const std::string& uuid, int role) = 0;
  // Keeps a live session alive; false (and nothing changed) for an unknown
  // user, a different identifier or an expired session.
  virtual bool refresh(const std::string& username, const std::string& uuid) = 0;
  // The operator check of every handler: identifier matches and the last
  // refresh is at most kRefreshSpan + 1 whole seconds old.
  virtual bool is_online(const std::string& username, const std::string& uuid) const = 0;
  // The operator check of administrator functions: as is_online, and the
  // user's role is administrator.
  virtual bool is_administrator_online(const std::string& username, const std::string& uuid) const = 0;
  // Sessions that would pass the operator check now.
  virtual std::size_t live_count() const = 0;
};

// User name (exact, case-sensitive) -> that user's current session. Every
// method takes the locks it needs: the map's, then (after letting go of it)
// one record's, never both at once, so lookups, refreshes and logins cannot
// deadlock one another. Records are never removed; a login replaces its
// user's record.
class SessionRegistry final : public SessionStore {
 public:
  using NowFn = std::function<Clock::time_point()>;

  explicit SessionRegistry(NowFn now = Clock::now);

  bool still_logged_in(const std::string& username) const override;
  bool record_login(const std::string& username, const std::string& uuid, int role) override;
  bool refresh(const std::string& username, const std::string& uuid) override;
  bool is_online(const std::string& username, const std::string& uuid) const override;
  bool is_administrator_online(const std::string& username, const std::string& uuid) const override;
  std::size_t live_count() const override;

  // A copy of the user's current record, or nothing.
  std::optional<SessionRecord> lookup(const std::string& username) const;

 private:
  struct Entry {
    mutable std::shared_mutex lock;
    SessionRecord record;
  };

  std::shared_ptr<Entry> entry_of(const std::string& username) const;
  std::int64_t whole_seconds_since(Clock::time_point then) const;

  NowFn now_;
  mutable std::shared_mutex map_lock_;
  std::unordered_map<std::string, std::shared_ptr<Entry>> entries_;
};

// The process's session store: the in-memory registry on the real steady
// clock, empty at start-up, unless start-up chose another with use_store
// before serving any request.
SessionStore& sessions();
void use_store(SessionStore& store);

}  // namespace zu::session
