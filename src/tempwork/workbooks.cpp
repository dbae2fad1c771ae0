#include <functional>
#include <optional>
#include <string>

#include "base/console.hpp"
#include "base/log.hpp"
#include "db/query.hpp"
#include "exports/fee_statement.hpp"
#include "exports/workbook.hpp"
#include "exports/workbook_export.hpp"
#include "review/records.hpp"
#include "tempwork/fee_selection.hpp"
#include "tempwork/handlers.hpp"
#include "tempwork/listing.hpp"
#include "tempwork/rules.hpp"
#include "tempwork/sql.hpp"

namespace zu::tempwork {

namespace {

// The task list shares its log name with the repair plan workbook.
constexpr handler::HandlerSpec kTaskList{.log_name = "export_zu_plan"};
constexpr handler::HandlerSpec kFeeStatement{.log_name = "export_zu_plan_processes"};

// The task list holds at most this many tasks.
constexpr std::int32_t kTaskListLimit = 100000;

// ---- the task list ----------------------------------------------------------------

// The open (or done) listing's tasks under the same filters and order,
// streamed into the sheet as they are read. Listing failures leave fewer
// tasks; the workbook is written with what was read. The number of tasks
// goes to standard output (the tasks themselves would make one line of up
// to a hundred megabytes).
db::Result write_task_list(const handler::Call& call, const TaskListRequest& sent, exports::Workbook& workbook) {
  TaskListRequest request = sent;
  request.index = 1;
  request.count = kTaskListLimit;
  exports::Sheet& sheet = workbook.add_sheet("sheet1");
  workbook.append_row(sheet, task_list_headings());
  std::int32_t written = 0;
  const VisitedListing visited = visit_listing_in_chunks(call.db(), request, kTaskListLimit, [&](TemporaryTask&& task) {
    workbook.append_row(sheet, task_list_row(task, call.services.tracker_url));
    ++written;
  });
  print_line("export_zu_plan tasks: " + std::to_string(written) + " of " + std::to_string(visited.total));
  return std::nullopt;
}

// ---- the fee statement ------------------------------------------------------------

// Sends the task to its sheet: every line of return-to-stock work to the
// first, day work to the second, other repair types nowhere.
void route_task(const TemporaryTask& task, exports::FeeSheetWriter& return_to_stock,
                exports::FeeSheetWriter& day_work) {
  if (task.repair_type == kReturnToStock) {
    if (!task.lines) return;
    for (const PlanLine& line : *task.lines) return_to_stock.add_line(return_to_stock_line(task, line));
  } else if (task.repair_type == kDayWork) {
    day_work.add_line(day_work_line(task));
  }
}

// Both sheets grow side by side as the tasks are read.
db::Result write_fee_statement(const handler::Call& call, const review::PlanListRequest& request,
                               exports::Workbook& workbook) {
  exports::FeeSheetWriter return_to_stock(workbook, workbook.add_sheet("sheet1"),
                                          exports::return_to_stock_fee_layout());
  exports::FeeSheetWriter day_work(workbook, workbook.add_sheet("sheet2"), exports::day_work_fee_layout());
  const db::Result error = for_each_fee_task(call.db(), fee_selection_filter(request), [&](const TemporaryTask& task) {
    route_task(task, return_to_stock, day_work);
  });
  if (error) return error;
  return_to_stock.finish();
  day_work.finish();
  return std::nullopt;
}

}  // namespace

db::Result for_each_fee_task(db::Pool& db, const db::Filter& condition,
                             const std::function<void(const TemporaryTask&)>& on_task) {
  std::optional<std::int32_t> below;
  for (;;) {
    db::Statement statement;
    if (db::Result error = fee_selection_statement(db.dialect(), condition, below, statement)) return error;
    print_line(statement.text);
    std::int32_t rows = 0;
    std::optional<std::int32_t> last_id;
    const db::Result error = db.query(statement, [&](db::Row& row) {
      ++rows;
      const std::optional<std::int32_t> id = row.integer(0);
      const std::optional<std::string> data = row.text(1);
      if (row.error() || !id) {
        log::error("%s %v", exports::kUnreadableRowLog, row.error() ? row.error()->text : "no ID");
        return;
      }
      last_id = id;
      TemporaryTask task;
      if (data) json::decode_into(*data, task);
      task.id = *id;
      on_task(task);
    });
    if (error) return error;
    if (!reads_in_chunks(db.dialect()) || rows < kRowsPerChunk) return std::nullopt;
    // A whole chunk without one readable ID gives nothing to go on from.
    if (!last_id || (below && *last_id >= *below)) return std::nullopt;
    below = last_id;
  }
}

db::Filter fee_selection_filter(const review::PlanListRequest& request) {
  db::Filter filter;
  filter.equals("state", std::string(kApproved))
      .contains("return_task", request.order_number)
      .contains("p_id", request.product_id);
  if (!request.from_date.empty()) filter.where("[acd] >= ?", {request.from_date});
  if (!request.to_date.empty()) filter.where("[acd] <= ?", {request.to_date});
  return filter;
}

db::Result fee_selection_statement(db::Dialect dialect, const db::Filter& condition, std::optional<std::int32_t> below,
                                   db::Statement& out) {
  if (!reads_in_chunks(dialect)) {
    out = db::ordered_select(dialect, sql::kSelectForFees, condition, sql::kFeeOrder);
    return std::nullopt;
  }
  db::Filter filter = condition;
  if (below) filter.where(sql::kIdBelow, {*below});
  const db::Page page{sql::kFeeColumns, sql::kTable, sql::kFeeOrder, kRowsPerChunk, 0};
  return db::page_statement(dialect, page, filter, out);
}

http::Response export_zu_temp_plan(const handler::Call& call) {
  return exports::run_workbook_export<TaskListRequest>(kTaskList, call, write_task_list);
}

http::Response export_zu_plan_processes(const handler::Call& call) {
  return exports::run_workbook_export<review::PlanListRequest>(kFeeStatement, call, write_fee_statement);
}

}  // namespace zu::tempwork
