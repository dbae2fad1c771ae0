/*
 * Keeps sessions in memory, one shared Entry per user name, each with its own shared_mutex.
 * Readers copy the Entry pointer under the map lock, let go of it, then lock only that entry.
 * whole_seconds_since truncates the time since the last refresh, and each check compares that
 * count with kRefreshSpan. sessions() hands out a function-static registry unless use_store has
 * pointed it elsewhere.
 */
#include "session/registry.hpp"

#include <mutex>
#include <utility>

#include "session/roles.hpp"

namespace zu::session {

// An empty clock would throw on every call; fall back to the real one.
SessionRegistry::SessionRegistry(NowFn now) : now_(now ? std::move(now) : NowFn(Clock::now)) {}

// Returns a shared_ptr copy, so the entry stays alive after the map lock is released, even if a
// login replaces it.
std::shared_ptr<SessionRegistry::Entry> SessionRegistry::entry_of(const std::string& username) const {
  std::shared_lock map_lock(map_lock_);
  const auto it = entries_.find(username);
  return it == entries_.end() ? nullptr : it->second;
}

std::optional<SessionRecord> SessionRegistry::lookup(const std::string& username) const {
  const auto entry = entry_of(username);  // map lock released here
  if (!entry) return std::nullopt;
  std::shared_lock record_lock(entry->lock);
  return entry->record;
}

std::int64_t SessionRegistry::whole_seconds_since(Clock::time_point then) const {
  // duration_cast truncates toward zero: 6.9 s counts as 6.
  return std::chrono::duration_cast<std::chrono::seconds>(now_() - then).count();
}

bool SessionRegistry::still_logged_in(const std::string& username) const {
  const std::optional<SessionRecord> s = lookup(username);
  // Refreshed 5.9 s ago counts as 5, so a new login is still refused; at 6.0 s it is allowed, as
  // it is once expire_time has passed.
  return s && now_() < s->expire_time && whole_seconds_since(s->refresh_time) <= kRefreshSpan;
}

bool SessionRegistry::record_login(const std::string& username, const std::string& uuid, int role) {
  auto entry = std::make_shared<Entry>();
  const auto now = now_();
  entry->record = SessionRecord{uuid, username, now, now + kExpireSpan, role};
  std::unique_lock map_lock(map_lock_);
  // A login puts in a fresh Entry instead of editing the old one, so a refresh holding the old
  // entry changes a record that is no longer in the map.
  entries_[username] = std::move(entry);
  return true;
}

bool SessionRegistry::refresh(const std::string& username, const std::string& uuid) {
  const auto entry = entry_of(username);
  if (!entry) return false;
  std::unique_lock record_lock(entry->lock);
  SessionRecord& record = entry->record;
  if (record.uuid != uuid) return false;
  const auto now = now_();
  // An expired session stays expired; only record_login can bring it back.
  if (!(now < record.expire_time)) return false;
  record.refresh_time = now;
  record.expire_time = now + kExpireSpan;
  return true;
}

bool SessionRegistry::is_online(const std::string& username, const std::string& uuid) const {
  const std::optional<SessionRecord> s = lookup(username);
  // Expiry is not checked here, only the refresh age: 6.9 s truncates to 6 and passes, 7.0 s
  // fails.
  return s && s->uuid == uuid && whole_seconds_since(s->refresh_time) <= kRefreshSpan + 1;
}

bool SessionRegistry::is_administrator_online(const std::string& username, const std::string& uuid) const {
  const std::optional<SessionRecord> s = lookup(username);
  return s && whole_seconds_since(s->refresh_time) <= kRefreshSpan + 1 && s->uuid == uuid &&
         s->role == kAdministratorRole;
}

std::size_t SessionRegistry::live_count() const {
  std::shared_lock map_lock(map_lock_);
  std::size_t live = 0;
  for (const auto& [username, entry] : entries_) {
    std::shared_lock entry_lock(entry->lock);
    if (whole_seconds_since(entry->record.refresh_time) <= kRefreshSpan + 1) ++live;
  }
  return live;
}

namespace {

// A reference to the pointer, so use_store can reseat it; the default is a registry on the real
// clock.
SessionStore*& chosen_store() {
  static SessionRegistry registry;
  static SessionStore* store = &registry;
  return store;
}

}  // namespace

SessionStore& sessions() { return *chosen_store(); }

void use_store(SessionStore& store) { chosen_store() = &store; }

}  // namespace zu::session
