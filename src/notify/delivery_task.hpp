#pragma once
// The background task that delivers the outbox's notices.
#include <thread>

#include "base/metrics.hpp"
#include "db/pool.hpp"
#include "db/task_turns.hpp"
#include "notify/outbox.hpp"
#include "notify/settings.hpp"
#include "notify/transport.hpp"

namespace zu::notify {

// What the operators see of the deliveries since start.
struct DeliveryStatus {
  metrics::Gauge pending;                                    // notices waiting, as of the task's last look
  metrics::Counter sent;                                     // notices delivered
  metrics::Counter failed;                                   // notices given up after their last attempt
  metrics::Counter attempts_failed;                          // attempts that did not deliver
  metrics::Histogram duration{metrics::duration_buckets()};  // one attempt, delivered or not
};
DeliveryStatus& delivery_status();

// Records an attempt's outcome on its notice: sent; or due again after the
// back-off; or failed once it has had its attempts.
void record_outcome(db::Pool& db, const Settings& settings, const Attempt& attempt, const Outcome& outcome);

// The same for an attempt that failed, or could not be made (`why`): due
// again after the back-off, or failed once the notice has had its attempts.
void record_failed_attempt(db::Pool& db, const Settings& settings, const DueNotice& notice, const std::string& why);

// The seconds to wait after the `attempts`-th failed attempt: the first wait
// doubled after each further one, up to the bound.
int back_off_seconds(const Settings& settings, int attempts);

// Looks for due notices every poll period and keeps up to
// `parallel_deliveries` attempts in progress at once, so a receiver that
// hangs holds up only its own notices. Asking the thread to stop abandons the
// attempts in progress: their notices stay claimed until their attempt's time
// has passed and are then tried again (receivers drop repeats by
// X-Zu-Delivery). Not started when notifications are off. With `turns`,
// only the instance holding the delivery's turn (taken again at every look)
// starts attempts; claiming keeps any notice from going out twice anyway.
std::jthread start_delivery_task(db::Pool& db, const Settings& settings, db::TaskTurns* turns = nullptr);

}  // namespace zu::notify
