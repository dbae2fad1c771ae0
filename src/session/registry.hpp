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

// User name (exact, case-sensitive) -> that user's current session. Every
// method takes the locks it needs: the map's, then (after letting go of it)
// one record's, never both at once, so lookups, refreshes and logins cannot
// deadlock one another. Records are never removed; a login replaces its
// user's record.
class SessionRegistry {
 public:
  using NowFn = std::function<Clock::time_point()>;

  explicit SessionRegistry(NowFn now = Clock::now);

  // A new login of this user must be refused: the current session is
  // neither expired nor older than kRefreshSpan whole seconds.
  bool still_logged_in(const std::string& username) const;

  // Records a successful login, replacing any earlier session of the user.
  void record_login(const std::string& username, const std::string& uuid, int role);

  // Keeps a live session alive; false (and nothing changed) for an unknown
  // user, a different identifier or an expired session.
  bool refresh(const std::string& username, const std::string& uuid);

  // The operator check of every handler: identifier matches and the last
  // refresh is at most kRefreshSpan + 1 whole seconds old.
  bool is_online(const std::string& username, const std::string& uuid) const;

  // The operator check of administrator functions: as is_online, and the
  // user's role is administrator.
  bool is_administrator_online(const std::string& username, const std::string& uuid) const;

  // Sessions that would pass the operator check now.
  std::size_t live_count() const;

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

// The process-wide registry on the real steady clock, empty at start-up.
SessionRegistry& sessions();

}  // namespace zu::session
