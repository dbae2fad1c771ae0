#pragma once
// The workbooks' selection of whole plans: every matching row, newest first,
// streamed one at a time so a workbook of any size holds one plan in memory.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/pool.hpp"
#include "db/query.hpp"
#include "plans/records.hpp"

namespace zu::plans {

// One selected plan: its record decoded from `data` (as far as it decodes),
// with `id` from the row; `location` and `mcn` when the selection reads them.
inline constexpr std::int32_t kPlansPerChunk = 500;

struct SelectedPlan {
  RepairPlan record;
  std::string location;
  std::string mcn;
  std::int32_t warning_flag = 0;  // column if_warn, as the warning pass wrote it
};

// What a workbook reads of each plan besides ID and data.
enum class SelectedColumns {
  Data,              // ID, data
  DataLocation,      // ID, data, location
  DataLocationMcn,   // ID, data, location, mcn
  DataLocationWarn,  // ID, data, location, if_warn
};

// The statement of one chunk: the next kPlansPerChunk rows of the filter
// below the ID `below`, or from the newest row when there is none.
db::Result selection_chunk_statement(db::Dialect dialect, SelectedColumns columns, const db::Filter& filter,
                                     std::optional<std::int32_t> below, db::Statement& out);

// Reads the columns of every row of the filter by ID descending, in
// chunks of kPlansPerChunk rows that go on below the last ID read, each
// statement printed before it runs: a database driver that holds a whole
// result in memory (the SQLite one does for statements with bound values)
// then holds one chunk. A row with a NULL or unreadable column is logged as
// `unreadable_row_log` ("export_zu_plan scan Error") and left out. The
// result is the failure of a chunk's statement.
db::Result for_each_selected_plan(db::Pool& db, SelectedColumns columns, const db::Filter& filter,
                                  std::string_view unreadable_row_log,
                                  const std::function<void(SelectedPlan&)>& on_plan);

}  // namespace zu::plans
