#pragma once
// The reads and writes of table `zu_temp_plan`, written once for the import,
// the edit, the approval and the removal. Every write sets `data` and the
// columns that mirror it in one statement.
#include <cstdint>
#include <optional>

#include "audit/trail.hpp"
#include "db/pool.hpp"
#include "tempwork/records.hpp"

namespace zu::tempwork {

// A task as stored.
struct StoredTask {
  std::string data;      // column `data` as stored: the audit trail's record of the task
  TemporaryTask record;  // decoded from `data`; ID as stored inside it
  bool decoded = false;  // `data` decoded completely; never write back one that didn't
};

// Duplicate test of the import: `id` is the ID of a task with the same
// return task, product number and serial, 0 when there is none. A statement
// failure is the result; a row that can't be read is reported in `row_error`.
db::Result find_task_id(db::Executor& db, const TemporaryTask& task, std::int32_t& id, db::Result& row_error);

// The import's insert: if_do 0, an empty state and the given if_e1 column.
db::Result insert_task(db::Executor& db, const TemporaryTask& task, std::int32_t if_e1_column, std::int32_t& id);

// Task read by ID. Nothing in `out` when there is no such task; a row that
// can't be read is a failure like the statement's.
db::Result read_task(db::Executor& db, std::int32_t id, std::optional<StoredTask>& out);

// The edit's write: `data` and every mirrored column, if_e1 and acd included.
db::Result write_task_edit(db::Executor& db, std::int32_t id, const TemporaryTask& task);

// The approval's write: `data` and the mirrored columns but if_e1 and acd.
db::Result write_task_approval(db::Executor& db, std::int32_t id, const TemporaryTask& task);

db::Result delete_task(db::Executor& db, std::int32_t id);

// The audit trail's row of one task's change, written by `actor` in the
// change's transaction: `before` and `after` are its `data` (NULL for a
// creation or deletion), its key the temporary task number.
db::Result record_task_change(db::Executor& tx, const audit::Actor& actor, std::int32_t id,
                              const std::string& return_task, std::optional<std::string> before,
                              std::optional<std::string> after);

}  // namespace zu::tempwork
