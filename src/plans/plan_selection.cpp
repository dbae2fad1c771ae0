/*
 * Streams the workbook selections out of zu_plan with keyset paging. Each pass builds a page
 * statement from the filter plus an ID-below bound, runs it, and decodes each readable row into a
 * SelectedPlan for the callback. The next pass continues below the smallest ID seen. The loop ends
 * on the first chunk shorter than kPlansPerChunk, or on an error.
 */
#include "plans/plan_selection.hpp"

#include <optional>

#include "base/console.hpp"
#include "base/log.hpp"
#include "plans/plan_pages.hpp"
#include "plans/sql.hpp"

namespace zu::plans {

namespace {

std::string_view column_list(SelectedColumns columns) {
  switch (columns) {
    case SelectedColumns::Data: return sql::kFeePlanColumns;
    case SelectedColumns::DataLocation: return sql::kLinePlanColumns;
    case SelectedColumns::DataLocationMcn: return sql::kWorkbookPlanColumns;
    case SelectedColumns::DataLocationWarn: return sql::kFiguresPlanColumns;
  }
  // Reached only for a value outside the enum; it falls back to the narrowest column list.
  return sql::kFeePlanColumns;
}

}  // namespace

db::Result selection_chunk_statement(db::Dialect dialect, SelectedColumns columns, const db::Filter& filter,
                                     std::optional<std::int32_t> below, db::Statement& out) {
  db::Filter chunk = filter;
  // The copy keeps the caller's filter unchanged across chunks. Only the first chunk runs without
  // a bound.
  if (below) chunk.where(sql::kIdBelow, {*below});
  const db::Page page{column_list(columns),       sql::kPlanTable, sql::kByIdDescending, kPlansPerChunk, 0,
                      listing_rows_table(dialect)};
  return db::page_statement(dialect, page, chunk, out);
}

db::Result for_each_selected_plan(db::Pool& db, SelectedColumns columns, const db::Filter& filter,
                                  std::string_view unreadable_row_log,
                                  const std::function<void(SelectedPlan&)>& on_plan) {
  const bool reads_location = columns != SelectedColumns::Data;
  const bool reads_mcn = columns == SelectedColumns::DataLocationMcn;
  const bool reads_warning = columns == SelectedColumns::DataLocationWarn;
  std::optional<std::int32_t> below;
  for (;;) {
    db::Statement statement;
    if (db::Result error = selection_chunk_statement(db.dialect(), columns, filter, below, statement)) return error;
    print_line(statement.text);
    int rows = 0;
    std::optional<std::int32_t> last_id;
    const db::Result error = db.query(statement, [&](db::Row& row) {
      ++rows;
      const std::optional<std::int32_t> id = row.integer(0);
      // Rows come by ID descending, so the last readable ID is the chunk's smallest. It becomes
      // the next bound even when that row is itself skipped below.
      if (id) last_id = id;
      const std::optional<std::string> data = row.text(1);
      // Columns the selection does not read become empty strings rather than nullopt, so the NULL
      // test below lets them pass.
      const std::optional<std::string> location = reads_location ? row.text(2) : std::string();
      const std::optional<std::string> mcn = reads_mcn ? row.text(3) : std::string();
      // A plan the warning pass hasn't flagged yet may hold NULL: no warning.
      const std::int32_t warning = reads_warning ? row.integer(3).value_or(0) : 0;
      if (row.error()) {
        log::error("%s %v", unreadable_row_log, *row.error());
        return;
      }
      if (!id || !data || !location || !mcn) {
        log::error("%s %v", unreadable_row_log, "a column of the row is NULL");
        return;
      }
      SelectedPlan plan;
      json::decode_into(*data, plan.record);  // what decodes is written
      plan.record.id = *id;
      plan.location = *location;
      plan.mcn = *mcn;
      plan.warning_flag = warning;
      on_plan(plan);
    });
    if (error) return error;
    // Example: 1200 matching rows run as chunks of 500, 500 and 200, ending on the third. Exactly
    // 1000 rows need a third, empty chunk.
    if (rows < kPlansPerChunk) return std::nullopt;
    // A whole chunk without one readable ID gives nothing to go on from.
    if (!last_id || (below && *last_id >= *below)) return db::Error{"plan identifiers cannot be read", ""};
    below = last_id;
  }
}

}  // namespace zu::plans
