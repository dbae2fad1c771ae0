#pragma once
// The overdue-warning pass over every plan and the task that runs it hourly.
#include <cstdint>
#include <stop_token>
#include <thread>

#include "base/metrics.hpp"
#include "db/pool.hpp"
#include "db/task_turns.hpp"
#include "plans/calendar.hpp"

namespace zu::plans {

// What one pass did.
struct WarningPass {
  bool completed = false;          // the calendar and the select of all plans were read
  std::int64_t plans = 0;          // rows read
  std::int64_t changed = 0;        // flags written
  std::int64_t unreadable = 0;     // rows that failed to read
  std::int64_t failed_writes = 0;  // flags that could not be written
};

// run_warning_pass: applies the warning rule to every plan as of `today` and
// writes the flags that change. Rows stream one at a time, so memory does not
// grow with the number of plans; the calendar is read once per pass, and when
// it can't be read every flag is left as it is.
// A stop request ends the pass at a safe point: the plans not yet judged are
// skipped and the flags judged so far are written; the pass is not completed.
WarningPass run_warning_pass(db::Pool& db, Day today, std::stop_token stop = {});

// What the operators see of the passes since start.
struct WarningStatus {
  metrics::Gauge last_success_unix;  // end of the last completed pass, seconds since 1970; 0: none yet
  metrics::Gauge last_duration_seconds;
  metrics::Counter flags_written;
  metrics::Counter passes_failed;
};
WarningStatus& warning_status();

// The pass's turn (see db::TaskTurns): with `turns`, a pass runs only on the
// instance that takes it, and the turn is kept for most of the period, so of
// several instances on one database one passes each hour.
inline constexpr std::string_view kWarningTurn = "warning_pass";

// check_zu_plan_warn_g: one pass at once, then one per hour, on the returned
// thread; asking it to stop ends a running pass at a safe point and the
// thread soon after. Without `turns` every pass runs.
std::jthread start_warning_task(db::Pool& db, db::TaskTurns* turns = nullptr);

}  // namespace zu::plans
