#pragma once
// The storage operations on repair plans, written once for every handler that
// reads or writes a plan, and the calendar read.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "audit/trail.hpp"
#include "db/pool.hpp"
#include "plans/calendar.hpp"
#include "plans/records.hpp"

namespace zu::plans {

// A plan as stored.
struct StoredPlan {
  std::string data;       // column `data` as stored: the audit trail's record of the plan
  RepairPlan record;      // decoded from `data`; ID as stored inside it
  std::string location;   // column `location`, the importing user's
  std::string repair_id;  // column `repair_id`, by which line approval finds the row
  bool decoded = false;   // `data` decoded completely; never write back a record that didn't
};

// Column `produce_user` of `zu_plan`: the distinct non-empty `produce_user`
// names of the plan's lines in line order, joined by kLineUserSeparator, so
// that a filter on a person finds the plans in which that person worked.
// Written with `data` by the insert, the edit and the approval write.
inline constexpr std::string_view kLineUserSeparator = ",";
std::string line_users(const RepairPlan& plan);

// The import's duplicate test of a group of plans, in one statement: of their
// repair order numbers, those a stored plan has (exactly: the stored numbers
// are compared byte for byte here, whatever the database's collation). At
// most kMaxPlansPerInsert numbers. A row that can't be read fails the test.
db::Result stored_repair_ids(db::Executor& db, std::span<const RepairPlan> plans, std::unordered_set<std::string>& out);
// Its statement: one value per distinct number (1 to kMaxPlansPerInsert plans).
db::Statement stored_repair_ids_statement(std::span<const RepairPlan> plans);

// Plan insert: the record's JSON, its mirrored fields, the importing user's
// location and if_warn 0.
db::Result insert_plan(db::Executor& db, const RepairPlan& plan, const std::string& location);
// The same for several plans in one statement, at most kMaxPlansPerInsert:
// 16 values a plan stay within SQL Server's 2,100 per statement. `data`
// holds each plan's JSON (see encode_plans): an import encodes each record
// once for the plan and its audit row.
inline constexpr std::size_t kMaxPlansPerInsert = 100;
db::Result insert_plans(db::Executor& db, std::span<const RepairPlan> plans, std::span<const std::string> data,
                        const std::string& location);
// Its statement (1 to kMaxPlansPerInsert plans).
db::Statement insert_plans_statement(std::span<const RepairPlan> plans, std::span<const std::string> data,
                                     const std::string& location);
// The JSON text of each plan, as stored.
std::vector<std::string> encode_plans(std::span<const RepairPlan> plans);

// Plan read by ID. Nothing in `out` when there is no such plan; a row that
// can't be read is a failure like the statement's.
db::Result read_plan(db::Executor& db, std::int32_t id, std::optional<StoredPlan>& out);

// Plan edit write: `data`, the mirrored fields, if_warn and acd.
db::Result write_plan_edit(db::Executor& db, std::int32_t id, const RepairPlan& plan);

// Approval write: `data` and column state "已审核".
db::Result write_plan_approval(db::Executor& db, std::int32_t id, const RepairPlan& plan);

// Warning write: column if_warn only.
db::Result write_warning(db::Pool& db, std::int32_t id, std::int32_t flag);
// The same flag for many plans in one statement (at most kMaxIdsPerWrite).
inline constexpr std::size_t kMaxIdsPerWrite = 500;
db::Result write_warnings(db::Pool& db, const std::vector<std::int32_t>& ids, std::int32_t flag);
// Its statement (1 to kMaxIdsPerWrite identifiers).
db::Statement warnings_statement(const std::vector<std::int32_t>& ids, std::int32_t flag);

// Raises the flag of each of `ids` (at most kMaxIdsPerWrite) that isn't
// warned yet and queues a warning notice for each plan raised, in one
// transaction: a notice exactly when the flag rose. `raised` counts them.
db::Result raise_warnings_with_notices(db::Pool& db, const std::vector<std::int32_t>& ids, std::int64_t& raised);

// The same for one plan inside an edit's transaction, before its write: the
// notice tells of the record the edit writes, under the stored location.
db::Result raise_warning_with_notice(db::Executor& transaction, const RepairPlan& plan, const std::string& location);

// Plan delete; the plan's rows in `processes` stay.
db::Result delete_plan(db::Executor& db, std::int32_t id);

// Replaces the rows of `processes` under the plan's repair order number by one
// row per line; run it inside the transaction of the plan's write, so that
// when any statement fails the previous rows stay as they were.
db::Result rebuild_processes(db::Executor& db, const RepairPlan& plan);

// Line approval's read: the plans of one repair order number decoded one over
// the other, so the fields of the last row read prevail. `decoded` is false
// when any row's data couldn't be read or decoded completely (writing that
// record back would replace the stored text); `found` when any row was read.
struct PlansOfOrder {
  RepairPlan record;
  std::string data;     // the last row's `data` as stored
  std::int32_t id = 0;  // and its ID
  bool found = false;
  bool decoded = true;
};
db::Result read_plans_of_order(db::Executor& db, const std::string& repair_id, PlansOfOrder& out);

// Line approval's writes: the record of every plan of a repair order number,
// and the state of one process row.
db::Result write_order_record(db::Executor& db, const std::string& repair_id, const RepairPlan& plan);
db::Result write_process_state(db::Executor& db, std::int32_t process_row_id, const std::string& state);

// The audit trail's row of one plan's change, written by `actor` in the
// change's transaction: `before` and `after` are its `data` (NULL for a
// creation or deletion), its key the repair order number.
db::Result record_plan_change(db::Executor& tx, const audit::Actor& actor, std::int32_t id,
                              const std::string& repair_id, std::optional<std::string> before,
                              std::optional<std::string> after);

// The audit rows of the plans an import inserted after plan `last_id_before`
// (taken under the chain's lock, so they are this import's); `data` is what
// insert_plans stored for them.
db::Result record_imported_plans(db::Executor& tx, const audit::Actor& actor, std::int32_t last_id_before,
                                 std::span<const RepairPlan> plans, std::vector<std::string> data);

// The declared days after `after_key` (a date key), in the order read.
db::Result load_calendar(db::Executor& db, std::int32_t after_key, Calendar& out);

}  // namespace zu::plans
