#include "plans/handlers.hpp"

#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/log.hpp"
#include "handler/replies.hpp"
#include "plans/calendar.hpp"
#include "plans/plan_locks.hpp"
#include "plans/records.hpp"
#include "plans/sql.hpp"
#include "plans/storage.hpp"
#include "session/users.hpp"

namespace zu::plans {

namespace {

// One plan import at a time.
handler::BusyFlag g_plan_import;
const handler::HandlerSpec kImport{.log_name = "import_zu_plan", .busy = &g_plan_import};

constexpr handler::HandlerSpec kRemove{.log_name = "remove_zu_plan"};

std::string already_exists_text(const std::string& repair_id) { return "维修订单号（" + repair_id + "）已存在"; }

// The duplicate test of one record against the stored plans; anything but
// kDone stops the batch.
CommonReply check_record(db::Executor& db, const RepairPlan& plan) {
  std::int32_t existing = 0;
  db::Result row_error;
  if (db::Result error = find_plan_id(db, plan.repair_id, existing, row_error)) {
    log::error("%s err:%s", sql::kSelectPlanIdByRepairId, *error);
    return CommonReply{kRefused, ""};
  }
  if (row_error) {
    log::error("%s scan err:%s", sql::kSelectPlanIdByRepairId, *row_error);
    return CommonReply{kRefused, ""};
  }
  if (existing > 0) return CommonReply{kAlreadyExists, already_exists_text(plan.repair_id)};
  return CommonReply{};
}

RepairPlan with_normalised_dates(RepairPlan plan) {
  plan.received_on = normalise_import_date(plan.received_on);
  plan.dispatch_date = normalise_import_date(plan.dispatch_date);
  return plan;
}

// Stores records [0, end) of the batch in one transaction, up to the first
// that stops the batch. The records before the stop are committed; `stopped_at`
// tells where it stopped (end when it didn't). A failed statement can spoil a
// transaction on some databases, so it reports kRefused with `rolled_back`.
struct BatchResult {
  CommonReply reply;
  std::size_t stopped_at = 0;
  bool rolled_back = false;
};

// Records are checked one at a time and inserted up to `plans_per_insert` at a
// time, which saves most of the work per record. Checked records wait in
// `waiting` for their insert, so a number repeated among them is caught here:
// the stored plans don't hold it yet. A failed insert of several records can't
// tell which of them failed; it reports where they began.
BatchResult store_batch(db::Pool& db, const std::vector<RepairPlan>& plans, std::size_t end,
                        const std::string& location, std::size_t plans_per_insert) {
  BatchResult result;
  result.stopped_at = end;
  db::Result failed = db.transaction([&](db::Transaction& tx) -> db::Result {
    std::vector<RepairPlan> waiting;
    std::unordered_set<std::string_view> waiting_numbers;
    auto insert_waiting = [&](std::size_t next) -> db::Result {
      if (db::Result error = insert_plans(tx, waiting, location)) {
        log::info("import_zu_plan Exec Error:", *error);
        result.reply = CommonReply{kRefused, ""};
        result.stopped_at = next - waiting.size();
        return error;
      }
      waiting.clear();
      waiting_numbers.clear();
      return std::nullopt;
    };
    for (std::size_t i = 0; i < end; ++i) {
      const RepairPlan& plan = plans[i];
      CommonReply check = waiting_numbers.contains(plan.repair_id)
                              ? CommonReply{kAlreadyExists, already_exists_text(plan.repair_id)}
                              : check_record(tx, plan);
      if (check.result != kDone) {
        if (db::Result error = insert_waiting(i)) return error;
        result.reply = check;
        result.stopped_at = i;
        // A record that exists stops the batch without a failed statement.
        if (check.result == kAlreadyExists) return std::nullopt;
        return db::Error{"import stopped by a failed statement", ""};
      }
      waiting.push_back(with_normalised_dates(plan));
      waiting_numbers.insert(plan.repair_id);
      if (waiting.size() == plans_per_insert) {
        if (db::Result error = insert_waiting(i + 1)) return error;
      }
    }
    return insert_waiting(end);
  });
  if (failed) {
    result.rolled_back = true;
    if (result.reply.result == kDone) {  // the commit itself failed
      log::info("import_zu_plan Exec Error:", *failed);
      result.reply = CommonReply{kRefused, ""};
      result.stopped_at = 0;
    }
  }
  return result;
}

// The whole batch as one transaction: far faster than a commit per record.
// The reply means what it always meant: records before the one that stopped
// the batch are stored, that one and those after it are not.
CommonReply import_work(const handler::Call& call, const PlanImportRequest& request) {
  db::Pool& db = call.db();
  // The batch is stored under the operator's location, whatever the records
  // say; an operator whose row can't be read gives an empty location.
  session::UserAccount user;
  session::read_user(db, request.operator_name, user);
  if (!request.plans) return CommonReply{};
  const std::vector<RepairPlan>& plans = *request.plans;
  BatchResult result = store_batch(db, plans, plans.size(), user.location, kMaxPlansPerInsert);
  // Everything was rolled back, and a failed insert of several records doesn't
  // say which one failed: once more a record at a time, to find it.
  if (result.rolled_back) result = store_batch(db, plans, plans.size(), user.location, 1);
  if (result.rolled_back && result.stopped_at > 0) {
    // Keep the records that came before the failure, as the reply says.
    const BatchResult before = store_batch(db, plans, result.stopped_at, user.location, 1);
    if (before.reply.result != kDone) return before.reply;
  }
  return result.reply;
}

CommonReply remove_work(const handler::Call& call, const RemoveRequest& request) {
  db::Pool& db = call.db();
  session::UserAccount user;
  session::read_user(db, request.operator_name, user);
  if (user.role_id != session::kAdministratorRole) return CommonReply{kNotDone, ""};
  if (request.id == 0) {
    log::info("remove_zu_plan req id ==0");
    return CommonReply{kRefused, ""};
  }
  // Not in the middle of an edit or approval of the same plan.
  const PlanIdLock lock = lock_plan(request.id);
  if (db::Result error = delete_plan(db, request.id)) {
    log::error("remove_zu_plan err:", *error);
    return CommonReply{kRefused, ""};
  }
  return CommonReply{};
}

}  // namespace

http::Response import_zu_plan(const handler::Call& call) {
  return handler::run_json_handler(kImport, call, import_work);
}

http::Response remove_zu_plan(const handler::Call& call) {
  return handler::run_json_handler(kRemove, call, remove_work);
}

}  // namespace zu::plans
