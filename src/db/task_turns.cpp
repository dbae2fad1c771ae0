/*
 * Keeps each turn as one row of table task_turn. Taking a turn first updates an existing row that
 * has run out or is already this holder's, and inserts a row only when none exists yet. Giving a
 * turn back sets its time to 0, which is earlier than any clock reading, so any instance can take
 * it next. Failures are logged; try_take and seconds_since_done then answer with no value.
 */
#include "db/task_turns.hpp"

#include "base/log.hpp"

namespace zu::db {

using namespace turn_sql;

namespace {

// Converts the hold to milliseconds for NOW_MS() + ?, e.g. 90 s becomes 90000.
std::int32_t milliseconds(std::chrono::seconds hold) {
  return static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(hold).count());
}

}  // namespace

std::optional<bool> TaskTurns::try_take(std::string_view name, std::chrono::seconds hold) {
  const std::string turn(name);
  std::int64_t taken = 0;
  if (Result error = db_.exec(kTakeHeld, {holder_, milliseconds(hold), turn, holder_}, &taken)) {
    log::error("turn %s not taken:%v", turn, *error);
    return std::nullopt;
  }
  // Exactly one row updated means the row existed and was free, or was already ours.
  if (taken == 1) return true;
  // The first time anybody takes it there is no row yet; of two instances
  // adding it at once, the key lets one through.
  std::int32_t rows = 0;
  if (Result error = db_.query_int(kCountTurn, {turn}, rows)) {
    log::error("turn %s not taken:%v", turn, *error);
    return std::nullopt;
  }
  // The row exists but another holder's time has not run out.
  if (rows > 0) return false;
  // Any failure of the insert, including the key refusing a second row for the same name, reads as
  // not taken rather than as no value.
  return !db_.exec(kTakeNew, {turn, holder_, milliseconds(hold)});
}

void TaskTurns::give_back(std::string_view name) {
  if (Result error = db_.exec(kGiveBack, {std::string(name), holder_})) {
    log::error("turn %s not given back:%v", std::string(name), *error);
  }
}

void TaskTurns::give_back_all() {
  if (Result error = db_.exec(kGiveBackAll, {holder_})) log::error("turns not given back:%v", *error);
}

void TaskTurns::mark_done(std::string_view name) {
  if (Result error = db_.exec(kMarkDone, {std::string(name), holder_})) {
    log::error("turn %s not marked done:%v", std::string(name), *error);
  }
}

std::optional<std::int32_t> TaskTurns::seconds_since_done(std::string_view name) {
  std::optional<std::int32_t> seconds;
  Result error = db_.query(kSecondsSinceDone, {std::string(name)}, [&](Row& row) {
    const std::optional<std::int32_t> value = row.integer(0);
    // The value is kept only when the row read without error.
    if (!row.error()) seconds = value;
  });
  if (error) return std::nullopt;
  return seconds;
}

}  // namespace zu::db
