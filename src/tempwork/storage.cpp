/*
 * Implements storage.hpp on db::Executor, so each function runs the same on the pool or inside a
 * caller's transaction. Every write encodes the whole task for `data` and takes each mirrored
 * column from that same record, in the order of the placeholders in sql.hpp. Reads keep a row that
 * cannot be read apart from a failed statement.
 */
#include "tempwork/storage.hpp"

#include <string>
#include <utility>

#include "tempwork/rules.hpp"
#include "tempwork/sql.hpp"

namespace zu::tempwork {

db::Result find_task_id(db::Executor& db, const TemporaryTask& task, std::int32_t& id, db::Result& row_error) {
  // Both outputs are reset first, so nothing from an earlier call survives.
  id = 0;
  row_error.reset();
  return db.query(sql::kSelectIdByTask, {task.return_task, task.product_id, task.serial_number}, [&](db::Row& row) {
    const std::int32_t found = row.integer_or_zero(0);
    if (row.error()) {
      if (!row_error) row_error = row.error();
      return;
    }
    // When several tasks match, the first row's ID wins, and only the first unreadable row is
    // kept.
    if (id == 0) id = found;
  });
}

db::Result insert_task(db::Executor& db, const TemporaryTask& task, std::int32_t if_e1_column, std::int32_t& id) {
  return db::insert_returning_id(
      db, sql::kInsertTask,
      {json::encode(task), task.return_task, task.head, task.product_id, task.product_name, task.serial_number,
       task.repairer, task.repair_type, std::int32_t{0}, std::string(), if_e1_column},
      id);
}

db::Result read_task(db::Executor& db, std::int32_t id, std::optional<StoredTask>& out) {
  out.reset();
  db::Result row_error;
  db::Result error = db.query(sql::kSelectTaskById, {id}, [&](db::Row& row) {
    const std::optional<std::string> data = row.text(0);
    if (row.error()) {
      row_error = row.error();
      return;
    }
    StoredTask task;
    // NULL data leaves decoded false and `data` empty. A row that does not fully decode still
    // comes back, flagged as undecoded.
    task.decoded = data && json::decode_into(*data, task.record);
    task.data = data.value_or(std::string());
    out = std::move(task);
  });
  // A statement failure takes precedence. A row error then drops whatever was read.
  if (error) return error;
  if (row_error) out.reset();
  return row_error;
}

db::Result write_task_edit(db::Executor& db, std::int32_t id, const TemporaryTask& task) {
  return db.exec(sql::kUpdateTaskEdit,
                 {json::encode(task), task.return_task, task.head, task.product_id, task.product_name,
                  task.serial_number, task.repairer, task.repair_type, task.is_done, column_flag(task.is_e1),
                  task.state, task.actual_completion_date, id});
}

db::Result write_task_approval(db::Executor& db, std::int32_t id, const TemporaryTask& task) {
  return db.exec(sql::kUpdateTaskApproval,
                 {json::encode(task), task.return_task, task.head, task.product_id, task.product_name,
                  task.serial_number, task.repairer, task.repair_type, task.is_done, task.state, id});
}

db::Result delete_task(db::Executor& db, std::int32_t id) { return db.exec(sql::kDeleteTask, {id}); }

db::Result record_task_change(db::Executor& tx, const audit::Actor& actor, std::int32_t id,
                              const std::string& return_task, std::optional<std::string> before,
                              std::optional<std::string> after) {
  // `before` and `after` are moved into the row, so the caller's copies are spent.
  return audit::record(tx, {audit::row_change(actor, "zu_temp_plan", std::to_string(id), return_task, std::move(before),
                                              std::move(after))});
}

}  // namespace zu::tempwork
