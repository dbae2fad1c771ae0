#include "db/task_turns.hpp"

#include "base/log.hpp"

namespace zu::db {

namespace {

// Times are the database's clock in milliseconds (NOW_MS(), see dialect.hpp).
constexpr std::string_view kTakeHeld =
    "UPDATE [task_turn] SET [holder] = ?, [until_ms] = NOW_MS() + ? "
    "WHERE [name] = ? AND ([until_ms] < NOW_MS() OR [holder] = ?)";
constexpr std::string_view kTakeNew =
    "INSERT INTO [task_turn] ([name], [holder], [until_ms], [done_ms]) VALUES (?, ?, NOW_MS() + ?, 0)";
constexpr std::string_view kGiveBack = "UPDATE [task_turn] SET [until_ms] = 0 WHERE [name] = ? AND [holder] = ?";
constexpr std::string_view kGiveBackAll = "UPDATE [task_turn] SET [until_ms] = 0 WHERE [holder] = ?";
constexpr std::string_view kMarkDone = "UPDATE [task_turn] SET [done_ms] = NOW_MS() WHERE [name] = ? AND [holder] = ?";
constexpr std::string_view kCountTurn = "SELECT COUNT(*) FROM [task_turn] WHERE [name] = ?";
constexpr std::string_view kSecondsSinceDone =
    "SELECT CAST((NOW_MS() - [done_ms]) / 1000 AS INTEGER) FROM [task_turn] WHERE [name] = ? AND [done_ms] > 0";

std::int32_t milliseconds(std::chrono::seconds hold) {
  return static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(hold).count());
}

}  // namespace

bool TaskTurns::take(std::string_view name, std::chrono::seconds hold) {
  const std::string turn(name);
  std::int64_t taken = 0;
  if (Result error = db_.exec(kTakeHeld, {holder_, milliseconds(hold), turn, holder_}, &taken)) {
    log::error("turn %s not taken:%v", turn, *error);
    return false;
  }
  if (taken == 1) return true;
  // The first time anybody takes it there is no row yet; of two instances
  // adding it at once, the key lets one through.
  std::int32_t rows = 0;
  if (Result error = db_.query_int(kCountTurn, {turn}, rows)) {
    log::error("turn %s not taken:%v", turn, *error);
    return false;
  }
  if (rows > 0) return false;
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
    if (!row.error()) seconds = value;
  });
  if (error) return std::nullopt;
  return seconds;
}

}  // namespace zu::db
