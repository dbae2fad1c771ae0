#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace zu::session {

using Clock = std::chrono::steady_clock;

// An operator counts as online while the whole seconds since the last
// refresh are at most refreshSpan + 1; a new login of the same user is
// refused while they are at most refreshSpan.
inline constexpr std::int64_t refreshSpan = 5;
// A session that was not refreshed for this long can only be replaced by a
// new login.
inline constexpr std::chrono::seconds ExpireTimeSpan{25};

// One user's session. Lives in memory only; fields are guarded by lck.
struct KorvUserStat {
    std::string Uuid;
    std::string Username;
    int State = 0;
    Clock::time_point RefreshTime{};
    Clock::time_point ExpireTime{};
    int UserRole = 0;
    mutable std::shared_mutex lck;

    void Lock() { lck.lock(); }
    void Unlock() { lck.unlock(); }
    void RLock() const { lck.lock_shared(); }
    void RUnlock() const { lck.unlock_shared(); }
};

// User name (exact, case-sensitive) -> that user's current session.
// The map lock and a record lock are never held together, so lookups,
// refreshes and logins cannot deadlock one another. Records are never
// removed; a login replaces its user's record.
class SessionRegistry {
public:
    using NowFn = std::function<Clock::time_point()>;

    explicit SessionRegistry(NowFn now = Clock::now);

    // A new login of this user must be refused: the current session is
    // neither expired nor older than refreshSpan whole seconds.
    bool still_logged_in(const std::string& username) const;

    // Records a successful login, replacing any earlier session of the user.
    void put(const std::string& username, const std::string& uuid, int role);

    // Keeps a live session alive; false (and nothing changed) for an unknown
    // user, a different identifier or an expired session.
    bool refresh(const std::string& username, const std::string& uuid);

    // The operator check of every handler: identifier matches and the last
    // refresh is at most refreshSpan + 1 whole seconds old.
    bool checkUserIfOnline(const std::string& username,
                           const std::string& uuid) const;

    // The operator check of administrator functions: as checkUserIfOnline,
    // and the user's role is administrator (1).
    bool checkIsSysUserOnline(const std::string& username,
                              const std::string& uuid) const;

    // The current record of a user, or null. Read its fields under RLock.
    std::shared_ptr<KorvUserStat> lookup(const std::string& username) const;

private:
    struct Snapshot {
        std::string uuid;
        Clock::time_point refresh_time;
        Clock::time_point expire_time;
        int role = 0;
    };

    bool snapshot_of(const std::string& username, Snapshot& out) const;
    std::int64_t whole_seconds_since(Clock::time_point then) const;

    NowFn now_;
    mutable std::shared_mutex korvUserStatMaplck;
    std::unordered_map<std::string, std::shared_ptr<KorvUserStat>> records_;
};

// The process-wide registry on the real steady clock, empty at start-up.
SessionRegistry& korvUserStatMap();

// Operator checks against the process-wide registry, for the handlers.
bool checkUserIfOnline(const std::string& username, const std::string& uuid);
bool checkIsSysUserOnline(const std::string& username, const std::string& uuid);

}  // namespace zu::session
