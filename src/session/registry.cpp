#include "session/registry.hpp"

#include <mutex>
#include <utility>

namespace zu::session {

constexpr int kAdministratorRole = 1;

// An empty clock would throw on every call; fall back to the real one.
SessionRegistry::SessionRegistry(NowFn now)
    : now_(now ? std::move(now) : NowFn(Clock::now)) {}

std::shared_ptr<KorvUserStat> SessionRegistry::lookup(
    const std::string& username) const {
    std::shared_lock map_lock(korvUserStatMaplck);
    const auto it = records_.find(username);
    return it == records_.end() ? nullptr : it->second;
}

bool SessionRegistry::snapshot_of(const std::string& username,
                                  Snapshot& out) const {
    const auto record = lookup(username);  // map lock released here
    if (!record) return false;
    std::shared_lock record_lock(record->lck);
    out.uuid = record->Uuid;
    out.refresh_time = record->RefreshTime;
    out.expire_time = record->ExpireTime;
    out.role = record->UserRole;
    return true;
}

std::int64_t SessionRegistry::whole_seconds_since(Clock::time_point then) const {
    // duration_cast truncates toward zero: 6.9 s counts as 6.
    return std::chrono::duration_cast<std::chrono::seconds>(now_() - then).count();
}

bool SessionRegistry::still_logged_in(const std::string& username) const {
    Snapshot s;
    if (!snapshot_of(username, s)) return false;
    return now_() < s.expire_time &&
           whole_seconds_since(s.refresh_time) <= refreshSpan;
}

void SessionRegistry::put(const std::string& username, const std::string& uuid,
                          int role) {
    auto record = std::make_shared<KorvUserStat>();
    const auto now = now_();
    record->Uuid = uuid;
    record->Username = username;
    record->State = 0;
    record->RefreshTime = now;
    record->ExpireTime = now + ExpireTimeSpan;
    record->UserRole = role;

    std::unique_lock map_lock(korvUserStatMaplck);
    records_[username] = std::move(record);
}

bool SessionRegistry::refresh(const std::string& username,
                              const std::string& uuid) {
    const auto record = lookup(username);
    if (!record) return false;
    std::unique_lock record_lock(record->lck);
    if (record->Uuid != uuid) return false;
    const auto now = now_();
    if (!(now < record->ExpireTime)) return false;
    record->RefreshTime = now;
    record->ExpireTime = now + ExpireTimeSpan;
    return true;
}

bool SessionRegistry::checkUserIfOnline(const std::string& username,
                                        const std::string& uuid) const {
    Snapshot s;
    if (!snapshot_of(username, s)) return false;
    return s.uuid == uuid && whole_seconds_since(s.refresh_time) <= refreshSpan + 1;
}

bool SessionRegistry::checkIsSysUserOnline(const std::string& username,
                                           const std::string& uuid) const {
    Snapshot s;
    if (!snapshot_of(username, s)) return false;
    return whole_seconds_since(s.refresh_time) <= refreshSpan + 1 &&
           s.uuid == uuid && s.role == kAdministratorRole;
}

SessionRegistry& korvUserStatMap() {
    static SessionRegistry registry;
    return registry;
}

bool checkUserIfOnline(const std::string& username, const std::string& uuid) {
    return korvUserStatMap().checkUserIfOnline(username, uuid);
}

bool checkIsSysUserOnline(const std::string& username, const std::string& uuid) {
    return korvUserStatMap().checkIsSysUserOnline(username, uuid);
}

}  // namespace zu::session
