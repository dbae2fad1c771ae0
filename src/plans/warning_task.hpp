#pragma once
// The overdue-warning pass over every plan and the task that runs it hourly.
#include <cstdint>

#include "db/pool.hpp"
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
WarningPass run_warning_pass(db::Pool& db, Day today);

// check_zu_plan_warn_g: one pass at once, then one per hour, on a thread of its
// own for the life of the process.
void start_warning_task(db::Pool& db);

}  // namespace zu::plans
