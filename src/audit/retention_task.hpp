#pragma once
// The daily removal of audit rows older than the configured number of days.
#include <chrono>
#include <ctime>
#include <thread>

#include "db/pool.hpp"
#include "db/task_turns.hpp"

namespace zu::audit {

// Between two passes.
inline constexpr std::chrono::hours kRetentionPeriod{24};

// One pass: removes the rows recorded more than `days` days before `now`
// (see remove_expired) and logs what it did.
void run_retention_pass(db::Pool& db, int days, std::time_t now);

// Runs a pass at once and then every kRetentionPeriod on the returned thread,
// until it is asked to stop. `days` 0 keeps every row: no thread is started.
// With `turns`, a pass runs only on the instance that takes its turn (kept
// for most of a day).
std::jthread start_retention_task(db::Pool& db, int days, db::TaskTurns* turns = nullptr);

}  // namespace zu::audit
