#include "plans/warning_task.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "notify/outbox.hpp"
#include "plans/records.hpp"
#include "plans/sql.hpp"
#include "plans/storage.hpp"
#include "plans/warning.hpp"

namespace zu::plans {

namespace {

constexpr std::chrono::hours kWarningPeriod{1};
// Kept after a pass, so the other instances' turns within the hour are
// skipped, and over by this instance's next turn.
constexpr std::chrono::minutes kWarningTurnHold{55};
// Collects the plans whose flag changes and writes them many to a statement:
// a handful of statements per thousand plans, and memory for one batch only.
class FlagWriter {
 public:
  // `notices`: raised flags queue warning notices (see raise_warnings_with_notices).
  FlagWriter(db::Pool& db, WarningPass& pass, bool notices) : db_(db), pass_(pass), notices_(notices) {}

  void add(std::int32_t id, std::int32_t flag) {
    std::vector<std::int32_t>& ids = pending_[flag == 1 ? 1 : 0];
    ids.push_back(id);
    if (ids.size() >= kMaxIdsPerWrite) write(ids, flag);
  }

  void flush() {
    write(pending_[0], 0);
    write(pending_[1], 1);
  }

 private:
  void write(std::vector<std::int32_t>& ids, std::int32_t flag) {
    if (ids.empty()) return;
    if (flag == 1 && notices_) {
      raise_with_notices(ids);
      ids.clear();
      return;
    }
    if (db::Result error = write_warnings(db_, ids, flag)) {
      // One bad row must not keep the others of its batch from being written.
      log::info("check_zu_plan_warn Exec Error:", *error);
      write_one_by_one(ids, flag);
    } else {
      pass_.changed += static_cast<std::int64_t>(ids.size());
    }
    ids.clear();
  }

  // A plan the read saw unwarned may have been warned since by an edit, which
  // queued its own notice: only the flags this write raises count.
  void raise_with_notices(const std::vector<std::int32_t>& ids) {
    std::int64_t raised = 0;
    if (db::Result error = raise_warnings_with_notices(db_, ids, raised)) {
      log::info("check_zu_plan_warn Exec Error:", *error);
      for (std::int32_t id : ids) raise_one(id);
      return;
    }
    pass_.changed += raised;
  }

  void raise_one(std::int32_t id) {
    std::int64_t raised = 0;
    if (db::Result error = raise_warnings_with_notices(db_, {id}, raised)) {
      log::info("check_zu_plan_warn Exec Error:", *error);
      ++pass_.failed_writes;
    } else {
      pass_.changed += raised;
    }
  }

  void write_one_by_one(const std::vector<std::int32_t>& ids, std::int32_t flag) {
    for (std::int32_t id : ids) {
      if (db::Result error = write_warning(db_, id, flag)) {
        log::info("check_zu_plan_warn Exec Error:", *error);
        ++pass_.failed_writes;
      } else {
        ++pass_.changed;
      }
    }
  }

  db::Pool& db_;
  WarningPass& pass_;
  bool notices_;
  std::vector<std::int32_t> pending_[2];  // plans to clear, plans to warn
};

void check_row(db::Row& row, const Calendar& calendar, Day today, FlagWriter& writer, WarningPass& pass) {
  ++pass.plans;
  const std::optional<std::int32_t> id = row.integer(0);
  const std::optional<std::string> data = row.text(1);
  const std::optional<std::int32_t> stored_flag = row.integer(2);
  if (row.error() || !id || !data) {
    log::error("check_zu_plan_warn scan Error", row.error() ? row.error()->text : "ID or data is NULL");
    ++pass.unreadable;
    return;
  }
  // A record that decodes only in part is judged by the fields that did.
  RepairPlan plan;
  json::decode_into(*data, plan);
  const std::int32_t flag = warn_zu_plan(plan, calendar, today);
  // A row without a flag yet gets one, so that the open listing shows it.
  if (stored_flag != flag) writer.add(*id, flag);
}

}  // namespace

WarningPass run_warning_pass(db::Pool& db, Day today, std::stop_token stop) {
  WarningPass pass;
  Calendar calendar;
  if (db::Result error = load_calendar(db, 0, calendar)) {
    log::error("check_zu_plan_warn calendar err:", *error);
    return pass;
  }
  // Without a subscription the flags are written many to a statement; one
  // added during a pass is served from the next.
  FlagWriter writer(db, pass, notify::notices_wanted(db, "check_zu_plan_warn"));
  // The rows left after a stop request are only fetched, not judged: the
  // driver has no cheaper way to drop the rest of a result.
  db::Result error = db.query(sql::kSelectAllWarnings, {}, [&](db::Row& row) {
    if (!stop.stop_requested()) check_row(row, calendar, today, writer, pass);
  });
  writer.flush();
  if (error) {
    log::error("check_zu_plan_warn Query err:%v", *error);
    return pass;
  }
  if (stop.stop_requested()) {
    log::info("check_zu_plan_warn pass stopped: %d plans read, %d flags written", pass.plans, pass.changed);
    return pass;
  }
  pass.completed = true;
  log::info("check_zu_plan_warn pass done: %d plans read, %d flags written", pass.plans, pass.changed);
  return pass;
}

WarningStatus& warning_status() {
  static WarningStatus status;
  return status;
}

namespace {

double unix_seconds_now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void run_and_record(db::Pool& db, db::TaskTurns* turns, std::stop_token stop) {
  if (turns && !turns->take(kWarningTurn, kWarningTurnHold)) {
    log::info("check_zu_plan_warn pass skipped: another instance has its turn");
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  const WarningPass pass = run_warning_pass(db, today_local(), stop);
  WarningStatus& status = warning_status();
  status.flags_written.add(static_cast<std::uint64_t>(pass.changed));
  if (!pass.completed) {
    if (!stop.stop_requested()) status.passes_failed.add();
    // Another instance may try at once.
    if (turns) turns->give_back(kWarningTurn);
    return;
  }
  status.last_duration_seconds.set(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  status.last_success_unix.set(unix_seconds_now());
  if (turns) turns->mark_done(kWarningTurn);
}

}  // namespace

std::jthread start_warning_task(db::Pool& db, db::TaskTurns* turns) {
  return std::jthread([&db, turns](std::stop_token stop) {
    using Clock = std::chrono::steady_clock;
    std::mutex mutex;
    std::condition_variable_any wake;
    auto next = Clock::now() + kWarningPeriod;
    run_and_record(db, turns, stop);
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
      wake.wait_until(lock, stop, next, [] { return false; });
      if (stop.stop_requested()) break;
      // Periods missed during a long pass give one further pass, not a queue.
      const auto now = Clock::now();
      if (now < next) continue;
      while (next <= now) next += kWarningPeriod;
      lock.unlock();
      run_and_record(db, turns, stop);
      lock.lock();
    }
  });
}

}  // namespace zu::plans
