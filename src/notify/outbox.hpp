#pragma once
// The outbox: notices are queued in the transaction of the change they tell
// of, so a crash can neither lose one nor send one for a change that was never
// written; the delivery task claims them, tries them and records the outcome.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/listing.hpp"
#include "db/pool.hpp"
#include "notify/records.hpp"

namespace zu::notify {

// Whether changes are to queue notices now: notifications are on and a
// subscription exists (with none, the warning pass keeps its cheaper writes).
// Asked outside the change's transaction, since a failed statement ends a
// transaction on PostgreSQL: a subscription table that can't be read (a
// database not yet upgraded with --init-db) counts as none, and is logged
// under `log_name`, so flags and edits are written all the same.
bool notices_wanted(db::Pool& db, std::string_view log_name);

// Queues `event` (its `time` set to now) for every subscription of the plan's
// location or of all locations, inside `transaction`.
db::Result queue_plan_warning(db::Executor& transaction, PlanWarning event);

// A notice due for an attempt.
struct DueNotice {
  std::int32_t id = 0;
  std::string event;
  std::string channel;
  std::string target;
  std::string payload;
  std::int32_t attempts = 0;  // made before this one
};

// Up to `limit` notices due at `now`, oldest due first; and its statement.
db::Result due_statement(db::Dialect dialect, const std::string& now, std::int32_t limit, db::Statement& out);
db::Result read_due(db::Pool& db, const std::string& now, std::int32_t limit, std::vector<DueNotice>& out);

// Takes a due notice for one attempt: counts the attempt and holds the notice
// until `held_until`. `claimed` false: another pass or process took it first.
db::Result claim(db::Pool& db, std::int32_t id, const std::string& now, const std::string& held_until, bool& claimed);

// Inserts a notice already claimed for its one attempt (the test event) and
// gives its ID.
db::Result insert_claimed(db::Pool& db, const Subscription& subscription, const std::string& event,
                          const std::string& payload, const std::string& held_until, std::int32_t& id);

// The outcome of an attempt.
db::Result mark_sent(db::Pool& db, std::int32_t id);
db::Result mark_retry(db::Pool& db, std::int32_t id, const std::string& next_attempt, const std::string& error);
db::Result mark_failed(db::Pool& db, std::int32_t id, const std::string& error);

db::Result count_pending(db::Pool& db, std::int32_t& out);

// The delivery log: one page, newest first; `state` empty for all.
std::int32_t read_log_page(db::Pool& db, const std::string& state, std::int32_t index, std::int32_t count,
                           json::List<NotificationRow>& out);
const db::ListingSpec& log_listing_spec();

// UTC text of now plus `seconds`, as the outbox's times are stored.
std::string utc_in(std::int64_t seconds);

}  // namespace zu::notify
