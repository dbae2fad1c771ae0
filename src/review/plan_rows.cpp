/*
 * Streams a workbook selection one plan at a time. The statement is the selection text, then the
 * filter's WHERE clause, then the workbook order, and it is printed before it runs. Each readable
 * row is decoded into a SelectedPlan and passed to the callback, and the query's result is
 * returned as is.
 */
#include "review/plan_rows.hpp"

#include <optional>

#include "exports/workbook_export.hpp"
#include "review/sql.hpp"
#include "server/console.hpp"
#include "server/log.hpp"

namespace zu::review {

namespace {

int column_count(std::string_view select) {
  if (select == sql::kSelectWorkbookPlans) return 4;
  if (select == sql::kSelectLinePlans) return 3;
  return 2;
}

}  // namespace

db::Result for_each_selected_plan(db::Pool& db, std::string_view select, const db::Filter& filter,
                                  const std::function<void(SelectedPlan&)>& on_plan) {
  const std::string statement = std::string(select) + filter.where_clause() + std::string(sql::kWorkbookOrder);
  print_line(statement);
  const int columns = column_count(select);
  return db.query(statement, filter.params(), [&](db::Row& row) {
    const std::optional<std::int32_t> id = row.integer(0);
    const std::optional<std::string> data = row.text(1);
    // Columns the selection doesn't read stand as empty strings, not empty optionals, so the NULL
    // check below only rejects columns that were actually read.
    const std::optional<std::string> location = columns > 2 ? row.text(2) : std::string();
    const std::optional<std::string> mcn = columns > 3 ? row.text(3) : std::string();
    if (row.error()) {
      log::error(std::string(exports::kUnreadableRowLog), *row.error());
      return;
    }
    if (!id || !data || !location || !mcn) {
      log::error(std::string(exports::kUnreadableRowLog), "a column of the row is NULL");
      return;
    }
    SelectedPlan plan;
    json::decode_into(*data, plan.record);  // what decodes is written
    plan.record.ID = *id;
    plan.location = *location;
    plan.mcn = *mcn;
    on_plan(plan);
  });
}

}  // namespace zu::review
