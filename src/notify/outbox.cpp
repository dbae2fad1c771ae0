/*
 * The database side of the outbox, run through the statements of notify/sql.hpp. Plan warnings are
 * queued inside the caller's transaction, one row per matching subscription. The delivery side
 * then reads a page of due notices and claims each by a conditional update. It records the outcome
 * with mark_sent, mark_retry or mark_failed, each of which touches only rows still pending. The
 * delivery log is paged through a shared listing spec, and error texts are cut to fit their
 * column.
 */
#include "notify/outbox.hpp"

#include <chrono>
#include <ctime>

#include "audit/times.hpp"
#include "base/log.hpp"
#include "db/listing.hpp"
#include "notify/settings.hpp"
#include "notify/sql.hpp"

namespace zu::notify {

namespace {

// Shared by read_log_page and handed out by log_listing_spec.
constexpr db::ListingSpec kLogListing{.log_name = "get_notifications",
                                      .table = sql::kNotificationTable,
                                      .columns = sql::kLogColumns,
                                      .order = sql::kLogOrder};

// The indices follow the order of sql::kLogColumns, 0 for ID through 12 for sent_at; changing one
// means changing the other.
NotificationRow read_log_row(db::Row& row) {
  NotificationRow out;
  out.id = row.integer_or_zero(0);
  out.event = row.text_or_empty(1);
  out.subscription_id = row.integer_or_zero(2);
  out.channel = row.text_or_empty(3);
  out.target = row.text_or_empty(4);
  out.plan_id = row.integer_or_zero(5);
  out.repair_id = row.text_or_empty(6);
  out.state = row.text_or_empty(7);
  out.attempts = row.integer_or_zero(8);
  out.next_attempt = row.text_or_empty(9);
  out.last_error = row.text_or_empty(10);
  out.created_at = row.text_or_empty(11);
  out.sent_at = row.text_or_empty(12);
  return out;
}

// The database keeps what fits a column; errors from a remote peer can be long.
constexpr std::size_t kMaxErrorText = 1000;

std::string shortened(const std::string& text) {
  if (text.size() <= kMaxErrorText) return text;
  // text[cut] is the first byte dropped; while it is a UTF-8 continuation byte (10xxxxxx) the cut
  // moves back onto the lead byte. E.g. a 3-byte character starting at byte 999 moves the cut to
  // 999, keeping 999 bytes.
  std::size_t cut = kMaxErrorText;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
  return text.substr(0, cut);
}

}  // namespace

std::string utc_in(std::int64_t seconds) {
  // A negative `seconds` gives a time in the past.
  return audit::utc_text(std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) +
                         static_cast<std::time_t>(seconds));
}

bool notices_wanted(db::Pool& db, std::string_view log_name) {
  // With notifications off, no query is made.
  if (!settings().enabled) return false;
  std::int32_t count = 0;
  // A failed count counts as no subscriptions.
  if (db::Result error = db.query_int(sql::kCountSubscriptions, {}, count)) {
    log::info("%s subscriptions err:%v", log_name, *error);
    return false;
  }
  return count > 0;
}

db::Result queue_plan_warning(db::Executor& transaction, PlanWarning event) {
  const std::string now = audit::utc_now();
  // The payload's time and the row's created and next-attempt times are the same instant.
  event.time = now;
  // Bound in the order of kQueueForLocation's placeholders: event, plan ID, repair ID, payload,
  // next attempt (now, so due at once), created, location.
  return transaction.exec(sql::kQueueForLocation,
                          {event.event, event.plan_id, event.repair_id, json::encode(event), now, now, event.location});
}

db::Result due_statement(db::Dialect dialect, const std::string& now, std::int32_t limit, db::Statement& out) {
  db::Filter filter;
  filter.where(sql::kDueCondition, {now});
  const db::Page page{
      .columns = sql::kDueColumns, .table = sql::kNotificationTable, .order = sql::kDueOrder, .size = limit};
  return db::page_statement(dialect, page, filter, out);
}

db::Result read_due(db::Pool& db, const std::string& now, std::int32_t limit, std::vector<DueNotice>& out) {
  out.clear();
  db::Statement statement;
  if (db::Result error = due_statement(db.dialect(), now, limit, statement)) return error;
  return db.query(statement, [&](db::Row& row) {
    DueNotice notice{.id = row.integer_or_zero(0),
                     .event = row.text_or_empty(1),
                     .channel = row.text_or_empty(2),
                     .target = row.text_or_empty(3),
                     .payload = row.text_or_empty(4),
                     .attempts = row.integer_or_zero(5)};
    // Only rows read without error are kept, so one unreadable row doesn't fail the whole read.
    if (!row.error()) out.push_back(std::move(notice));
  });
}

db::Result claim(db::Pool& db, std::int32_t id, const std::string& now, const std::string& held_until, bool& claimed) {
  std::int64_t affected = 0;
  // Bound in the order of kClaim: the new next attempt, the ID, then now for the due check.
  db::Result error = db.exec(sql::kClaim, {held_until, id, now}, &affected);
  // Claimed only when exactly one row changed; none means the notice was no longer pending or was
  // no longer due at `now`.
  claimed = !error && affected == 1;
  return error;
}

db::Result insert_claimed(db::Pool& db, const Subscription& subscription, const std::string& event,
                          const std::string& payload, const std::string& held_until, std::int32_t& id) {
  return db::insert_returning_id(
      db, sql::kInsertClaimed,
      {event, subscription.id, subscription.channel, subscription.target, payload, held_until, audit::utc_now()}, id);
}

db::Result mark_sent(db::Pool& db, std::int32_t id) { return db.exec(sql::kMarkSent, {audit::utc_now(), id}); }

db::Result mark_retry(db::Pool& db, std::int32_t id, const std::string& next_attempt, const std::string& error) {
  // The error is cut to kMaxErrorText bytes before it is stored.
  return db.exec(sql::kMarkRetry, {next_attempt, shortened(error), id});
}

db::Result mark_failed(db::Pool& db, std::int32_t id, const std::string& error) {
  return db.exec(sql::kMarkFailed, {shortened(error), id});
}

db::Result count_pending(db::Pool& db, std::int32_t& out) { return db.query_int(sql::kCountPending, {}, out); }

const db::ListingSpec& log_listing_spec() { return kLogListing; }

std::int32_t read_log_page(db::Pool& db, const std::string& state, std::int32_t index, std::int32_t count,
                           json::List<NotificationRow>& out) {
  db::Filter filter;
  // Without a state, no filter is added.
  if (!state.empty()) filter.equals("state", state);
  return db::read_listing(db, kLogListing, filter, index, count, out, read_log_row);
}

}  // namespace zu::notify
