// Approval of one process line, or its take-back: the line's state inside the
// plan's stored record and the state of its row in `processes`.
#include <optional>
#include <string>

#include "audit/trail.hpp"
#include "base/log.hpp"
#include "handler/replies.hpp"
#include "plans/plan_locks.hpp"
#include "plans/plan_rules.hpp"
#include "plans/records.hpp"
#include "plans/storage.hpp"
#include "review/handlers.hpp"
#include "review/records.hpp"

namespace zu::review {

namespace {

// Its begin and end lines carry its own name; everything else it logs goes
// under the plan edit's name, "update_zu_plan_ex".
constexpr handler::HandlerSpec kApprovalProvesses{.log_name = "approval_provesses"};

constexpr std::string_view kTakenBack = "未审核";

enum class Read { Found, NoPlan, Failed, Unreadable };

// Unreadable when any row's data can't be read or decoded completely:
// writing the record back would replace it.
Read read_order(db::Executor& db, const std::string& rid, plans::PlansOfOrder& plans_of_order) {
  if (const db::Result error = plans::read_plans_of_order(db, rid, plans_of_order)) {
    log::info("update_zu_plan_ex read plan err:", *error);
    return Read::Failed;
  }
  if (!plans_of_order.decoded) {
    log::info("update_zu_plan_ex stored data does not decode, repair id:", rid);
    return Read::Unreadable;
  }
  return plans_of_order.found ? Read::Found : Read::NoPlan;
}

void mark_lines(plans::RepairPlan& plan, std::int32_t serial_id, bool undo) {
  if (!plan.lines) return;
  for (plans::PlanLine& line : *plan.lines) {
    if (line.id == serial_id) line.state = undo ? std::string() : std::string(plans::kApproved);
  }
}

// The record, the process row and the audit row together, or none of them,
// read and written under the audit chain's lock and the plans' row locks, so
// that two line approvals of one plan on two instances both count.
CommonReply approve_line(const handler::Call& call, const LineApprovalRequest& request) {
  if (request.id == 0) {
    log::info("update_zu_plan_ex sap req id ==0");
    return CommonReply{kRefused, ""};
  }
  db::Pool& db = call.db();
  // The plan edit holds the same number while it reads and writes the record.
  const plans::RepairOrderLock lock = plans::lock_repair_orders({request.order_number});
  const std::string row_state(request.undo ? kTakenBack : plans::kApproved);

  std::int32_t code = kDone;
  const db::Result error = db.retried_transaction([&](db::Transaction& tx) -> db::Result {
    code = kDone;
    if (db::Result e = audit::lock_chain(tx)) return e;
    plans::PlansOfOrder stored;
    switch (read_order(tx, request.order_number, stored)) {
      case Read::NoPlan: return std::nullopt;
      case Read::Failed:
      case Read::Unreadable: code = kRefused; return std::nullopt;
      case Read::Found: break;
    }
    plans::RepairPlan plan = stored.record;
    mark_lines(plan, request.serial_id, request.undo);
    if (db::Result e = plans::write_order_record(tx, request.order_number, plan)) return e;
    if (db::Result e = plans::write_process_state(tx, request.id, row_state)) return e;
    return plans::record_plan_change(tx, {request.operator_name, "approval_provesses"}, stored.id, request.order_number,
                                     stored.data, json::encode(plan));
  });
  if (error) {
    log::info("update_zu_plan_ex Exec Error:", *error);
    return CommonReply{kRefused, ""};
  }
  return CommonReply{code, ""};
}

}  // namespace

http::Response approval_provesses(const handler::Call& call) {
  return handler::run_json_handler(kApprovalProvesses, call, approve_line);
}

}  // namespace zu::review
