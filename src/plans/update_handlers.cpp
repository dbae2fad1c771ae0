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

// kDone with nothing in `out` when there is no such plan.
std::int32_t read_stored(db::Pool& db, std::int32_t id, std::optional<StoredPlan>& out) {
  if (db::Result error = read_plan(db, id, out)) {
    log::info("update_zu_plan_ex read plan err:", *error);
    return kRefused;
  }
  return kDone;
}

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

// Recomputes the derived fields, then writes the plan, for the own team's
// plans its process rows, and its audit row, in one transaction.
std::int32_t write_edit(db::Pool& db, const StoredPlan& stored, RepairPlan plan, const audit::Actor& actor) {
  print_calendar_inputs(plan);
  Calendar calendar;
  if (db::Result error = load_calendar(db, kWholeCalendar, calendar)) {
    log::info("update_zu_plan_ex err:", *error);
    return kRefused;
  }
  recompute_derived_fields(plan, calendar, today_local());
  const bool notices = plan.warning == 1 && notify::notices_wanted(db, kEdit.log_name);
  const db::Result error = db.transaction([&](db::Transaction& tx) -> db::Result {
    if (notices) {
      if (db::Result e = raise_warning_with_notice(tx, plan, stored.location)) return e;
    }
    if (db::Result e = write_plan_edit(tx, plan.id, plan)) return e;
    // Only the own maintenance team's plans are reviewed line by line.
    if (stored.location == session::kOwnMaintenanceTeam) {
      if (db::Result e = rebuild_processes(tx, plan)) return e;
    }
    return record_plan_change(tx, actor, plan.id, plan.repair_id, stored.data, json::encode(plan));
  });
  if (error) {
    log::info("update_zu_plan_ex Exec Error:", *error);
    return kRefused;
  }
  return kDone;
}

CommonReply edit_work(const handler::Call& call, const PlanUpdateRequest& request) {
  const RepairPlan& sent = request.data;
  if (missing_id(sent)) return reply(kRefused);
  db::Pool& db = call.db();
  const bool administrator = is_administrator(db, request.operator_name);

  const PlanIdLock plan_lock = lock_plan(sent.id);
  std::optional<StoredPlan> stored;
  if (std::int32_t code = read_stored(db, sent.id, stored); code != kDone || !stored) return reply(code);
  // Line approval finds the row by its stored number and the rebuild writes
  // under the new one: neither may move until this edit is done. What line
  // approval may have changed since the read (a line's state) plays no part
  // in the permission, and the sent record replaces it anyway.
  const RepairOrderLock order_lock = lock_repair_orders({stored->repair_id, sent.repair_id});
  if (std::int32_t code = edit_permission(*stored, request.operator_name, administrator); code != kDone) {
    return reply(code);
  }
  return reply(write_edit(db, *stored, sent, {request.operator_name, "update_zu_plan_ex"}));
}

// Participation is judged on the stored plan, as the edit judges it: the
// record sent is the client's word, and whoever put their own name into it
// would approve (and rewrite the lines of) anybody's plan.
bool may_approve(db::Pool& db, const std::string& opuser, const RepairPlan& stored) {
  if (opuser == session::kBuiltInReviewer || is_administrator(db, opuser)) return true;
  return is_participant(stored, opuser);
}

CommonReply approve_work(const handler::Call& call, const PlanUpdateRequest& request) {
  const RepairPlan& sent = request.data;
  if (missing_id(sent)) return reply(kRefused);
  db::Pool& db = call.db();

  const PlanIdLock plan_lock = lock_plan(sent.id);
  std::optional<StoredPlan> stored;
  if (std::int32_t code = read_stored(db, sent.id, stored); code != kDone || !stored) return reply(code);
  // Writing back what was only partly decoded would lose the stored text, and
  // a participant can't be told from a part.
  if (!stored->decoded) {
    log::info("update_zu_plan_ex stored data does not decode, plan id:", sent.id);
    return reply(kRefused);
  }
  if (!may_approve(db, request.operator_name, stored->record)) {
    refuse_non_participant();
    return reply(kNotDone);
  }
  // Only lines change, and line approval changes nothing else: whatever it did
  // since the read is replaced by the approved lines.
  const RepairOrderLock order_lock = lock_repair_orders({stored->repair_id});
  const RepairPlan approved = approved_plan(stored->record, sent);
  const db::Result error = db.transaction([&](db::Transaction& tx) -> db::Result {
    if (db::Result e = write_plan_approval(tx, sent.id, approved)) return e;
    return record_plan_change(tx, {request.operator_name, "update_zu_plan_ex1"}, sent.id, stored->repair_id,
                              stored->data, json::encode(approved));
  });
  if (error) {
    log::info("update_zu_plan_ex Exec Error:", *error);
    return reply(kRefused);
  }
  return reply(kDone);
}

}  // namespace

http::Response update_zu_plan_ex(const handler::Call& call) {
  return handler::run_json_handler(kEdit, call, edit_work);
}

http::Response update_zu_plan_ex1(const handler::Call& call) {
  return handler::run_json_handler(kApprove, call, approve_work);
}

}  // namespace zu::plans
