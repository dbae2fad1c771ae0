/*
 * Carries plan records to and from tables zu_plan, processes and holiday through the statements of
 * sql.hpp, with every value bound. A plan is stored as its encoded JSON in column data plus copies
 * of chosen fields. The insert and the edit therefore pass both, in the exact column order of
 * their statements. Warning flags rise through a conditional update whose row count decides
 * whether a notice is queued on the same executor.
 */
#include "plans/storage.hpp"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "notify/outbox.hpp"
#include "plans/sql.hpp"

namespace zu::plans {

// Collects the distinct non-empty workers in first-seen order, joined by kLineUserSeparator.
// Workers A, "", B, A give A, the separator, then B. The set holds views into plan's own strings,
// which live through the loop.
std::string line_users(const RepairPlan& plan) {
  std::string users;
  std::unordered_set<std::string_view> seen;
  if (!plan.lines) return users;
  for (const PlanLine& line : *plan.lines) {
    if (line.worker.empty() || !seen.insert(line.worker).second) continue;
    if (!users.empty()) users += kLineUserSeparator;
    users += line.worker;
  }
  return users;
}

db::Statement stored_repair_ids_statement(std::span<const RepairPlan> plans) {
  // Duplicate numbers within the group get one placeholder. An empty group would leave "IN ()",
  // but stored_repair_ids returns before building that.
  db::Statement statement{std::string(sql::kSelectRepairIdsIn), {}};
  statement.params.reserve(plans.size());
  std::unordered_set<std::string_view> asked;
  for (const RepairPlan& plan : plans) {
    if (!asked.insert(plan.repair_id).second) continue;
    statement.text += statement.params.empty() ? "?" : ", ?";
    statement.params.emplace_back(plan.repair_id);
  }
  statement.text += ")";
  return statement;
}

db::Result stored_repair_ids(db::Executor& db, std::span<const RepairPlan> plans,
                             std::unordered_set<std::string>& out) {
  // out is cleared first, so after an error it holds only the rows read before it.
  out.clear();
  if (plans.empty()) return std::nullopt;
  if (plans.size() > kMaxPlansPerInsert) return db::Error{"too many plans for one duplicate test", "07002"};
  db::Result row_error;
  db::Result error = db.query(stored_repair_ids_statement(plans), [&](db::Row& row) {
    std::optional<std::string> number = row.text(0);
    if (row.error()) {
      // Only the first row error is kept, and the query's own error takes precedence in the
      // result. NULL numbers are skipped.
      if (!row_error) row_error = row.error();
      return;
    }
    if (number) out.insert(std::move(*number));
  });
  return error ? error : row_error;
}

db::Result insert_plan(db::Executor& db, const RepairPlan& plan, const std::string& location) {
  // A one-element span over plan lets the single and the group insert share one statement builder
  // and its checks.
  const std::span<const RepairPlan> plans(&plan, 1);
  return insert_plans(db, plans, encode_plans(plans), location);
}

std::vector<std::string> encode_plans(std::span<const RepairPlan> plans) {
  std::vector<std::string> out;
  out.reserve(plans.size());
  for (const RepairPlan& plan : plans) out.push_back(json::encode(plan));
  return out;
}

db::Statement insert_plans_statement(std::span<const RepairPlan> plans, std::span<const std::string> data,
                                     const std::string& location) {
  db::Statement statement{std::string(sql::kInsertPlans), {}};
  db::Params& params = statement.params;
  // Each plan gets exactly kInsertPlanValueCount values, in the column order of kInsertPlans.
  // Adding a column means changing both constants and this list together.
  params.reserve(plans.size() * sql::kInsertPlanValueCount);
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const RepairPlan& plan = plans[i];
    if (i) statement.text += ", ";
    statement.text += sql::kInsertPlanValues;
    // data[i] is plan i's JSON, location is the argument (not plan.location) for every plan, and
    // if_warn always starts at 0.
    params.insert(params.end(), {data[i], plan.repair_id, plan.product_id, plan.product_name, plan.to_repair,
                                 plan.repair_state, plan.repairer, plan.regional_head, plan.material_status,
                                 plan.customer, plan.committed_completion_date, location, std::int32_t{0}, plan.station,
                                 plan.contract_number, line_users(plan)});
  }
  return statement;
}

db::Result insert_plans(db::Executor& db, std::span<const RepairPlan> plans, std::span<const std::string> data,
                        const std::string& location) {
  if (plans.empty()) return std::nullopt;
  if (plans.size() > kMaxPlansPerInsert) return db::Error{"too many plans for one insert", "07002"};
  if (data.size() != plans.size()) return db::Error{"a plan's JSON is missing", "07002"};
  return db.exec(insert_plans_statement(plans, data, location));
}

db::Result read_plan(db::Executor& db, std::int32_t id, std::optional<StoredPlan>& out) {
  out.reset();
  db::Result row_error;
  // No row leaves out empty with no error, so a caller tells a missing plan from a failure by out
  // alone.
  db::Result error = db.query(sql::kSelectPlanById, {id}, [&](db::Row& row) {
    StoredPlan plan;
    const std::optional<std::string> data = row.text(0);
    plan.location = row.text_or_empty(1);
    plan.repair_id = row.text_or_empty(2);
    if (row.error()) {
      row_error = row.error();
      return;
    }
    // decoded is false for NULL data or for JSON that does not decode. data keeps the raw text,
    // empty for NULL.
    plan.decoded = data && json::decode_into(*data, plan.record);
    plan.data = data.value_or(std::string());
    out = std::move(plan);
  });
  if (error) return error;
  // A row error also discards a plan set by an earlier row.
  if (row_error) out.reset();
  return row_error;
}

db::Result write_plan_edit(db::Executor& db, std::int32_t id, const RepairPlan& plan) {
  // Values follow the SET order of kUpdatePlanEdit with the ID last. An edit leaves the location
  // and station columns untouched.
  return db.exec(
      sql::kUpdatePlanEdit,
      {json::encode(plan), plan.repair_id, plan.product_id, plan.product_name, plan.to_repair, plan.repair_state,
       plan.repairer, plan.regional_head, plan.material_status, plan.customer, plan.committed_completion_date,
       plan.warning, plan.contract_number, plan.actual_completion_date, line_users(plan), id});
}

db::Result write_plan_approval(db::Executor& db, std::int32_t id, const RepairPlan& plan) {
  // The statement itself sets column state to the approved text, so only data, produce_user and ID
  // are bound.
  return db.exec(sql::kUpdatePlanApproval, {json::encode(plan), line_users(plan), id});
}

db::Result write_warning(db::Pool& db, std::int32_t id, std::int32_t flag) {
  return db.exec(sql::kUpdateWarning, {flag, id});
}

namespace {

// Ends a statement whose text stops at "IN (" with one bound "?" per ID.
void close_id_list(db::Statement& statement, const std::vector<std::int32_t>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    statement.text += i ? ", ?" : "?";
    statement.params.emplace_back(ids[i]);
  }
  statement.text += ")";
}

}  // namespace

db::Statement warnings_statement(const std::vector<std::int32_t>& ids, std::int32_t flag) {
  db::Statement statement{std::string(sql::kUpdateWarningOfIds), {flag}};
  close_id_list(statement, ids);
  return statement;
}

db::Result write_warnings(db::Pool& db, const std::vector<std::int32_t>& ids, std::int32_t flag) {
  if (ids.empty()) return std::nullopt;
  if (ids.size() > kMaxIdsPerWrite) return db::Error{"too many plans for one warning write", "07002"};
  return db.exec(warnings_statement(ids, flag));
}

namespace {

notify::PlanWarning warning_of_row(db::Row& row) {
  // NULL columns become 0 or empty text, so a notice is built even from a sparse row. The caller
  // checks for a read error afterwards.
  return notify::PlanWarning{.plan_id = row.integer_or_zero(0),
                             .repair_id = row.text_or_empty(1),
                             .p_id = row.text_or_empty(2),
                             .p_name = row.text_or_empty(3),
                             .location = row.text_or_empty(4),
                             .repairer = row.text_or_empty(5),
                             .ccd = row.text_or_empty(6)};
}

}  // namespace

db::Result raise_warnings_with_notices(db::Pool& db, const std::vector<std::int32_t>& ids, std::int64_t& raised) {
  raised = 0;
  if (ids.empty()) return std::nullopt;
  if (ids.size() > kMaxIdsPerWrite) return db::Error{"too many plans for one warning write", "07002"};
  std::int64_t counted = 0;
  db::Result error = db.transaction([&](db::Transaction& tx) -> db::Result {
    std::vector<std::int32_t> risen;
    for (std::int32_t id : ids) {
      std::int64_t affected = 0;
      // kRaiseWarning changes only rows not already flagged, so affected is 1 exactly when this
      // call raised the flag. Example: ids 4, 7 and 9, with 7 already flagged, leave risen as 4
      // and 9.
      if (db::Result e = tx.exec(sql::kRaiseWarning, {id}, &affected)) return e;
      if (affected == 1) risen.push_back(id);
    }
    if (risen.empty()) return std::nullopt;
    std::vector<notify::PlanWarning> events;
    db::Result row_error;
    db::Statement select{std::string(sql::kSelectNoticeFieldsOfIds), {}};
    close_id_list(select, risen);
    // Notice fields are read back after the updates and inside the same transaction, so they come
    // from the stored row rather than a caller's copy.
    db::Result e = tx.query(select, [&](db::Row& row) {
      notify::PlanWarning event = warning_of_row(row);
      if (row.error()) {
        if (!row_error) row_error = row.error();
        return;
      }
      events.push_back(std::move(event));
    });
    if (e || (e = row_error)) return e;
    for (notify::PlanWarning& event : events) {
      if ((e = notify::queue_plan_warning(tx, std::move(event)))) return e;
    }
    counted = static_cast<std::int64_t>(risen.size());
    return std::nullopt;
  });
  // raised is set only when the transaction returns no error. It counts flags raised, not notices
  // queued.
  if (!error) raised = counted;
  return error;
}

// The single-plan form runs in the caller's transaction. It builds the notice from plan and
// location as given, without reading the row back.
db::Result raise_warning_with_notice(db::Executor& transaction, const RepairPlan& plan, const std::string& location) {
  std::int64_t affected = 0;
  if (db::Result error = transaction.exec(sql::kRaiseWarning, {plan.id}, &affected)) return error;
  if (affected != 1) return std::nullopt;
  return notify::queue_plan_warning(transaction, notify::PlanWarning{.plan_id = plan.id,
                                                                     .repair_id = plan.repair_id,
                                                                     .p_id = plan.product_id,
                                                                     .p_name = plan.product_name,
                                                                     .location = location,
                                                                     .repairer = plan.repairer,
                                                                     .ccd = plan.committed_completion_date});
}

db::Result delete_plan(db::Executor& db, std::int32_t id) { return db.exec(sql::kDeletePlan, {id}); }

db::Result rebuild_processes(db::Executor& db, const RepairPlan& plan) {
  // Every process row of the repair order number is deleted first, then one row is inserted per
  // line, so processes mirrors the plan's current lines. A plan without lines leaves none.
  if (db::Result error = db.exec(sql::kDeleteProcesses, {plan.repair_id})) return error;
  if (!plan.lines) return std::nullopt;
  for (const PlanLine& line : *plan.lines) {
    db::Result error = db.exec(sql::kInsertProcess, {plan.repair_id, plan.product_id, plan.serial_number,
                                                     plan.repair_plan, line.id, line.process_name, line.process_hours,
                                                     line.worker, line.finished_on, line.state, line.times});
    if (error) return error;
  }
  return std::nullopt;
}

db::Result read_plans_of_order(db::Executor& db, const std::string& repair_id, PlansOfOrder& out) {
  // Reset so that found stays false when no plan has this number.
  out = PlansOfOrder{};
  return db.query(sql::kSelectDataByRepairId, {repair_id}, [&](db::Row& row) {
    const std::optional<std::string> data = row.text(0);
    out.id = row.integer_or_zero(1);
    // With several rows, each one overwrites id and data and decodes into the same record. decoded
    // is only ever cleared here, so one bad row leaves it false.
    if (row.error() || !data || !json::decode_into(*data, out.record)) out.decoded = false;
    out.data = data.value_or(std::string());
    out.found = true;
  });
}

db::Result write_order_record(db::Executor& db, const std::string& repair_id, const RepairPlan& plan) {
  return db.exec(sql::kUpdateDataByRepairId, {json::encode(plan), repair_id});
}

db::Result write_process_state(db::Executor& db, std::int32_t process_row_id, const std::string& state) {
  return db.exec(sql::kUpdateProcessState, {state, process_row_id});
}

db::Result record_plan_change(db::Executor& tx, const audit::Actor& actor, std::int32_t id,
                              const std::string& repair_id, std::optional<std::string> before,
                              std::optional<std::string> after) {
  // The row key is the ID as decimal text, with the repair order number alongside.
  // record_imported_plans passes no before image for new rows.
  return audit::record(
      tx, {audit::row_change(actor, "zu_plan", std::to_string(id), repair_id, std::move(before), std::move(after))});
}

db::Result record_imported_plans(db::Executor& tx, const audit::Actor& actor, std::int32_t last_id_before,
                                 std::span<const RepairPlan> plans, std::vector<std::string> data) {
  if (plans.empty()) return std::nullopt;
  if (data.size() != plans.size()) return db::Error{"a plan's JSON is missing", "07002"};
  // Repair order numbers are unique within what an import inserts.
  std::unordered_map<std::string, std::int32_t> ids;
  // Maps each inserted number to its new ID, so the entries follow the order of plans whatever
  // order the IDs come back in.
  if (db::Result error = tx.query(sql::kSelectPlanIdsAfter, {last_id_before},
                                  [&](db::Row& row) { ids[row.text_or_empty(1)] = row.integer_or_zero(0); })) {
    return error;
  }
  std::vector<audit::Entry> entries;
  entries.reserve(plans.size());
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const std::string& repair_id = plans[i].repair_id;
    // data[i] is moved into its entry, which is why data is taken by value.
    entries.push_back(audit::row_change(actor, "zu_plan", std::to_string(ids[repair_id]), repair_id, std::nullopt,
                                        std::move(data[i])));
  }
  return audit::record(tx, std::move(entries));
}

db::Result load_calendar(db::Executor& db, std::int32_t after_key, Calendar& out) {
  std::vector<Declaration> declarations;
  db::Result error = db.query(sql::kSelectHolidaysAfter, {after_key}, [&](db::Row& row) {
    const std::optional<std::int32_t> day = row.integer(0);
    const std::optional<std::int32_t> type = row.integer(1);
    // An unreadable row (NULL included) is skipped: the day then follows the week.
    if (row.error() || !day || !type) return;
    declarations.push_back(Declaration{*day, *type});
  });
  if (error) return error;
  // out is replaced only after every row is read, so on a query error the caller's calendar is
  // left as it was.
  out = Calendar(declarations);
  return std::nullopt;
}

}  // namespace zu::plans
