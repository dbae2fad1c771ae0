/*
 * Deletes audit rows older than a cutoff, once at start and then once a day on a background
 * thread. With TaskTurns, instances share this work, so only the instance that takes the turn runs
 * a pass.
 */
#include "audit/retention_task.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "audit/times.hpp"
#include "audit/trail.hpp"
#include "base/log.hpp"

namespace zu::audit {

void run_retention_pass(db::Pool& db, int days, std::time_t now) {
  // The cutoff is days × 86400 seconds before now, written as UTC text; for example, 90 days is
  // 7,776,000 seconds.
  const std::string cutoff = utc_text(now - static_cast<std::time_t>(days) * 86400);
  std::int64_t removed = 0;
  if (const db::Result error = remove_expired(db, cutoff, removed)) {
    log::error("audit retention err:", *error);
    return;
  }
  if (removed > 0) log::info("audit retention removed %d rows recorded before %s", removed, cutoff);
}

namespace {

constexpr std::string_view kRetentionTurn = "audit_retention";
constexpr std::chrono::hours kRetentionTurnHold{23};

}  // namespace

std::jthread start_retention_task(db::Pool& db, int days, db::TaskTurns* turns) {
  if (days <= 0) return {};
  // db is captured by reference, so the pool must outlive the thread; the jthread's destructor
  // asks it to stop and then joins it.
  return std::jthread([&db, days, turns](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
      if (!turns || turns->take(kRetentionTurn, kRetentionTurnHold)) {
        run_retention_pass(db, days, std::time(nullptr));
      } else {
        log::info("audit retention skipped: another instance has its turn");
      }
      // Wakes early only to stop.
      wake.wait_for(lock, stop, kRetentionPeriod, [] { return false; });
    }
  });
}

}  // namespace zu::audit
