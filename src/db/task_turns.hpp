#pragma once
// Turns: work that one instance of the service at a time may do (a
// background task's pass, a kind of import), taken in the database (table
// `task_turn`) so that every instance on it agrees. A turn is held until a
// time on the database's clock, so one left by an instance that died passes
// to another once that time is over; an instance gives back its own at start.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/pool.hpp"

namespace zu::db {

// The statements on table `task_turn`.
namespace turn_sql {

// Times are the database's clock in milliseconds (NOW_MS(), see dialect.hpp).
inline constexpr std::string_view kTakeHeld =
    "UPDATE [task_turn] SET [holder] = ?, [until_ms] = NOW_MS() + ? "
    "WHERE [name] = ? AND ([until_ms] < NOW_MS() OR [holder] = ?)";
inline constexpr std::string_view kTakeNew =
    "INSERT INTO [task_turn] ([name], [holder], [until_ms], [done_ms]) VALUES (?, ?, NOW_MS() + ?, 0)";
inline constexpr std::string_view kGiveBack = "UPDATE [task_turn] SET [until_ms] = 0 WHERE [name] = ? AND [holder] = ?";
inline constexpr std::string_view kGiveBackAll = "UPDATE [task_turn] SET [until_ms] = 0 WHERE [holder] = ?";
inline constexpr std::string_view kMarkDone =
    "UPDATE [task_turn] SET [done_ms] = NOW_MS() WHERE [name] = ? AND [holder] = ?";
inline constexpr std::string_view kCountTurn = "SELECT COUNT(*) FROM [task_turn] WHERE [name] = ?";
inline constexpr std::string_view kSecondsSinceDone =
    "SELECT CAST((NOW_MS() - [done_ms]) / 1000 AS INTEGER) FROM [task_turn] WHERE [name] = ? AND [done_ms] > 0";

}  // namespace turn_sql

class TaskTurns {
 public:
  // `holder` names this instance (setting instance_name): unique among the
  // instances on one database, and the same again after a restart.
  TaskTurns(Pool& db, std::string holder) : db_(db), holder_(std::move(holder)) {}

  const std::string& holder() const { return holder_; }
  Dialect dialect() const { return db_.dialect(); }

  // Takes turn `name` for `hold` from now, unless another instance holds it;
  // true when this instance holds it now (it may have held it already).
  // nothing when a statement failed (logged): whoever asks decides what an
  // unreachable database means for its work.
  std::optional<bool> try_take(std::string_view name, std::chrono::seconds hold);
  // The same, a failed statement counting as not taken: a background pass
  // waits for its next turn.
  bool take(std::string_view name, std::chrono::seconds hold) { return try_take(name, hold).value_or(false); }

  // Gives turn `name` back at once, when this instance holds it.
  void give_back(std::string_view name);

  // At start: gives back every turn this instance's name still holds (an
  // earlier run of it stopped without giving them back).
  void give_back_all();

  // Records that the turn's work was done now, by this instance.
  void mark_done(std::string_view name);

  // Whole seconds since turn `name`'s work was last done, by any instance;
  // nothing when it never was or can't be read.
  std::optional<std::int32_t> seconds_since_done(std::string_view name);

 private:
  Pool& db_;
  std::string holder_;
};

}  // namespace zu::db
