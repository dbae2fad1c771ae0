#include "plans/handlers.hpp"

#include <algorithm>
#include <span>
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

// The duplicate test of a group of records against the stored plans: the
// numbers among them that exist; false (logged) when the test failed.
bool check_group(db::Executor& db, std::span<const RepairPlan> group, std::unordered_set<std::string>& stored) {
  if (db::Result error = stored_repair_ids(db, group, stored)) {
    log::error("%s err:%s", sql::kSelectRepairIdsIn, *error);
    return false;
  }
  return true;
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

// A statement outside the groups failed: nothing of the batch stays.
db::Result fail(BatchResult& result, db::Result error) {
  log::error("import_zu_plan err:%s", *error);
  result.reply = CommonReply{kRefused, ""};
  result.stopped_at = 0;
  return error;
}

// Records are checked and inserted in groups of up to `plans_per_insert`: one
// statement tests a whole group for numbers already stored and one inserts
// it, which saves most of the work and the round trips per record. Records
// are still taken in order: the first that exists, or repeats one before it in
// the batch, stops the batch after the records before it are inserted. A
// failed insert of several records can't tell which of them failed; it
// reports where they began.
BatchResult store_batch(db::Pool& db, const std::vector<RepairPlan>& plans, std::size_t end,
                        const std::string& location, std::size_t plans_per_insert, const audit::Actor& actor) {
  BatchResult result;
  result.stopped_at = end;
  db::Result failed = db.transaction([&](db::Transaction& tx) -> db::Result {
    // Held to the end: the plans after the newest before each group are the group's.
    std::int32_t last_id = 0;
    if (db::Result error = audit::lock_chain(tx)) return fail(result, error);
    if (db::Result error = tx.query_int(sql::kSelectLastPlanId, {}, last_id)) return fail(result, error);
    std::unordered_set<std::string> seen;  // numbers of the batch stored so far
    std::unordered_set<std::string> stored;
    std::vector<RepairPlan> waiting;
    for (std::size_t start = 0; start < end; start += plans_per_insert) {
      const std::span<const RepairPlan> group(plans.data() + start, std::min(plans_per_insert, end - start));
      if (!check_group(tx, group, stored)) {
        result.reply = CommonReply{kRefused, ""};
        result.stopped_at = start;
        return db::Error{"import stopped by a failed statement", ""};
      }
      waiting.clear();
      std::size_t stop = start + group.size();
      for (std::size_t i = start; i < start + group.size(); ++i) {
        const RepairPlan& plan = plans[i];
        if (stored.contains(plan.repair_id) || seen.contains(plan.repair_id)) {
          result.reply = CommonReply{kAlreadyExists, already_exists_text(plan.repair_id)};
          stop = i;
          break;
        }
        waiting.push_back(with_normalised_dates(plan));
        seen.insert(plan.repair_id);
      }
      std::vector<std::string> data = encode_plans(waiting);
      if (db::Result error = insert_plans(tx, waiting, data, location)) {
        log::info("import_zu_plan Exec Error:", *error);
        result.reply = CommonReply{kRefused, ""};
        result.stopped_at = start;
        return error;
      }
      if (db::Result error = record_imported_plans(tx, actor, last_id, waiting, std::move(data))) {
        log::error("import_zu_plan audit Error:", *error);
        result.reply = CommonReply{kRefused, ""};
        result.stopped_at = start;
        return error;
      }
      if (!waiting.empty()) {
        if (db::Result error = tx.query_int(sql::kSelectLastPlanId, {}, last_id)) return fail(result, error);
      }
      // A record that exists stops the batch without a failed statement.
      if (stop < start + group.size()) {
        result.stopped_at = stop;
        return std::nullopt;
      }
    }
    return std::nullopt;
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
  if (!request.plans || request.plans->empty()) return CommonReply{};
  const std::vector<RepairPlan>& plans = *request.plans;
  const audit::Actor actor{request.operator_name, "import_zu_plan"};
  BatchResult result = store_batch(db, plans, plans.size(), user.location, kMaxPlansPerInsert, actor);
  // Everything was rolled back, and a failed insert of several records doesn't
  // say which one failed: once more a record at a time, to find it.
  if (result.rolled_back) result = store_batch(db, plans, plans.size(), user.location, 1, actor);
  if (result.rolled_back && result.stopped_at > 0) {
    // Keep the records that came before the failure, as the reply says.
    const BatchResult before = store_batch(db, plans, result.stopped_at, user.location, 1, actor);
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
  // Not in the middle of an edit or approval of the same plan: in this
  // process by the plan's lock, across instances by the audit chain's lock
  // and the plan's row lock, taken before the read.
  const PlanIdLock lock = lock_plan(request.id);
  const db::Result error = db.retried_transaction([&](db::Transaction& tx) -> db::Result {
    if (db::Result e = audit::lock_chain(tx)) return e;
    std::optional<StoredPlan> stored;
    if (db::Result e = read_plan(tx, request.id, stored)) return e;
    if (!stored) return std::nullopt;  // nothing to remove
    if (db::Result e = delete_plan(tx, request.id)) return e;
    return record_plan_change(tx, {request.operator_name, "remove_zu_plan"}, request.id, stored->repair_id,
                              stored->data, std::nullopt);
  });
  if (error) {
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
