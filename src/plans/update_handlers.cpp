#include <optional>
#include <string>

#include "base/console.hpp"
#include "base/log.hpp"
#include "handler/replies.hpp"
#include "notify/outbox.hpp"
#include "plans/calendar.hpp"
#include "plans/handlers.hpp"
#include "plans/plan_locks.hpp"
#include "plans/plan_rules.hpp"
#include "plans/records.hpp"
#include "plans/sql.hpp"
#include "plans/storage.hpp"
#include "session/users.hpp"

namespace zu::plans {

namespace {

// The approval writes every line under the edit's name; all their lines go
// to the service log at information level.
constexpr handler::HandlerSpec kEdit{.log_name = "update_zu_plan_ex"};
constexpr handler::HandlerSpec kApprove{.log_name = kEdit.log_name};

// Every declared day: one read serves the quotation count and all three
// warning rules, whatever their start days.
constexpr std::int32_t kWholeCalendar = 0;

CommonReply reply(std::int32_t code) { return CommonReply{code, ""}; }

// An operator whose user row can't be read counts as an ordinary user.
bool is_administrator(db::Pool& db, const std::string& username) {
  session::UserAccount user;
  session::read_user(db, username, user);
  return user.role_id == session::kAdministratorRole;
}

bool missing_id(const RepairPlan& plan) {
  if (plan.id != 0) return false;
  log::info("update_zu_plan_ex sap req id ==0");
  return true;
}

void refuse_non_participant() { log::info("普通用户不可修改不是自己的计划"); }

std::int32_t edit_permission(const StoredPlan& stored, const std::string& opuser, bool administrator) {
  if (administrator) return kDone;
  if (!is_participant(stored.record, opuser)) {
    refuse_non_participant();
    return kNotDone;
  }
  if (stored.record.state == kApproved) return kNotDone;
  return kDone;
}

void print_calendar_inputs(const RepairPlan& plan) {
  if (!plan.quoted_on.empty()) {
    print_line("update_zu_plan_ex end: " + date_time_text(read_date(plan.quoted_on)) +
               " start: " + date_time_text(read_date(plan.dispatch_date)));
  }
  print_line(std::string(sql::kSelectHolidaysAfter) + " [" + std::to_string(kWholeCalendar) + "]");
}

// A change that reads the plan it writes: in one transaction that first
// takes the audit chain's lock (which every recorded change takes, so such
// changes follow one another, and on SQLite holds the database for writing
// from the start), then reads the plan with its row locked, and lets
// `decide_and_write` judge and write it. Correctness rests on these database
// locks, whichever instance of the service the requests reach; the
// in-process plan locks only keep one process's requests from queueing in
// the database. `code` is the reply's result: kDone when there is no such plan.
template <class DecideAndWrite>
std::int32_t change_stored_plan(db::Pool& db, std::int32_t id, DecideAndWrite decide_and_write) {
  std::int32_t code = kDone;
  bool read_failed = false;
  const db::Result error = db.retried_transaction([&](db::Transaction& tx) -> db::Result {
    code = kDone;
    read_failed = false;
    if (db::Result e = audit::lock_chain(tx)) return e;
    std::optional<StoredPlan> stored;
    if (db::Result e = read_plan(tx, id, stored)) {
      log::info("update_zu_plan_ex read plan err:", *e);
      read_failed = true;
      return e;
    }
    if (!stored) return std::nullopt;
    return decide_and_write(tx, *stored, code);
  });
  if (error) {
    if (!read_failed) log::info("update_zu_plan_ex Exec Error:", *error);
    return kRefused;
  }
  return code;
}

// Writes the edited plan, for the own team's plans its process rows, and its
// audit row; raises the flag first where a notice is wanted (see
// raise_warning_with_notice).
db::Result write_edit(db::Transaction& tx, const StoredPlan& stored, const RepairPlan& plan, bool notices,
                      const audit::Actor& actor) {
  if (notices) {
    if (db::Result e = raise_warning_with_notice(tx, plan, stored.location)) return e;
  }
  if (db::Result e = write_plan_edit(tx, plan.id, plan)) return e;
  // Only the own maintenance team's plans are reviewed line by line.
  if (stored.location == session::kOwnMaintenanceTeam) {
    if (db::Result e = rebuild_processes(tx, plan)) return e;
  }
  return record_plan_change(tx, actor, plan.id, plan.repair_id, stored.data, json::encode(plan));
}

// The derived fields of the edited record, as of today; false (logged) when
// the calendar can't be read. Read inside the edit's transaction: a second
// connection taken while it holds one could wait for ever on a full pool.
bool with_derived_fields(db::Executor& db, RepairPlan& plan) {
  print_calendar_inputs(plan);
  Calendar calendar;
  if (db::Result error = load_calendar(db, kWholeCalendar, calendar)) {
    log::info("update_zu_plan_ex err:", *error);
    return false;
  }
  recompute_derived_fields(plan, calendar, today_local());
  return true;
}

CommonReply edit_work(const handler::Call& call, const PlanUpdateRequest& request) {
  if (missing_id(request.data)) return reply(kRefused);
  db::Pool& db = call.db();
  const bool administrator = is_administrator(db, request.operator_name);
  const audit::Actor actor{request.operator_name, "update_zu_plan_ex"};
  const bool subscribed = notify::notices_wanted(db, kEdit.log_name);

  const PlanIdLock plan_lock = lock_plan(request.data.id);
  return reply(
      change_stored_plan(db, request.data.id, [&](db::Transaction& tx, const StoredPlan& stored, std::int32_t& code) {
        code = edit_permission(stored, request.operator_name, administrator);
        if (code != kDone) return db::Result{};
        RepairPlan plan = request.data;
        if (!with_derived_fields(tx, plan)) {
          code = kRefused;
          return db::Result{};
        }
        return write_edit(tx, stored, plan, subscribed && plan.warning == 1, actor);
      }));
}

// Participation is judged on the stored plan, as the edit judges it: the
// record sent is the client's word, and whoever put their own name into it
// would approve (and rewrite the lines of) anybody's plan. The built-in
// reviewer and administrators approve any plan.
CommonReply approve_work(const handler::Call& call, const PlanUpdateRequest& request) {
  const RepairPlan& sent = request.data;
  if (missing_id(sent)) return reply(kRefused);
  db::Pool& db = call.db();
  const bool reviewer =
      request.operator_name == session::kBuiltInReviewer || is_administrator(db, request.operator_name);
  const audit::Actor actor{request.operator_name, "update_zu_plan_ex1"};

  const PlanIdLock plan_lock = lock_plan(sent.id);
  return reply(change_stored_plan(db, sent.id, [&](db::Transaction& tx, const StoredPlan& stored, std::int32_t& code) {
    // Writing back what was only partly decoded would lose the stored text,
    // and a participant can't be told from a part.
    if (!stored.decoded) {
      log::info("update_zu_plan_ex stored data does not decode, plan id:", sent.id);
      code = kRefused;
      return db::Result{};
    }
    if (!reviewer && !is_participant(stored.record, request.operator_name)) {
      refuse_non_participant();
      code = kNotDone;
      return db::Result{};
    }
    // Only lines change, and line approval changes nothing else: whatever it
    // did before this transaction is in the record read, and the approved
    // lines replace it.
    const RepairPlan approved = approved_plan(stored.record, sent);
    if (db::Result e = write_plan_approval(tx, sent.id, approved)) return e;
    return record_plan_change(tx, actor, sent.id, stored.repair_id, stored.data, json::encode(approved));
  }));
}

}  // namespace

http::Response update_zu_plan_ex(const handler::Call& call) {
  return handler::run_json_handler(kEdit, call, edit_work);
}

http::Response update_zu_plan_ex1(const handler::Call& call) {
  return handler::run_json_handler(kApprove, call, approve_work);
}

}  // namespace zu::plans
