// The process workbooks: the fee workbook of approved plans of the own team,
// and the line workbook of the plans a listing's filters select.
#include <string>

#include "exports/fee_statement.hpp"
#include "exports/workbook_export.hpp"
#include "plans/plan_selection.hpp"
#include "review/filters.hpp"
#include "review/handlers.hpp"
#include "review/records.hpp"

namespace zu::review {

namespace {

// Each export logs under its own name, and the line workbook's operator read also logs under
// kExportPlanProcess.
constexpr handler::HandlerSpec kExportProcesses{.log_name = "export_processes"};
constexpr handler::HandlerSpec kExportPlanProcess{.log_name = "export_plan_process"};

// Copies one line together with its plan's repair id, product, serial number and repair plan, so
// each fee line stands alone. Both id and serial_id take the line's id.
exports::FeeLine flattened_line(const plans::RepairPlan& plan, const plans::PlanLine& line) {
  exports::FeeLine flat;
  flat.id = line.id;
  flat.repair_id = plan.repair_id;
  flat.product_id = plan.product_id;
  flat.serial_number = plan.serial_number;
  flat.repair_plan = plan.repair_plan;
  flat.serial_id = line.id;
  flat.process_name = line.process_name;
  flat.process_hours = line.process_hours;
  flat.worker = line.worker;
  flat.finished_on = line.finished_on;
  flat.state = line.state;
  flat.times = line.times;
  return flat;
}

// Every line of every selected plan becomes one fee line, in selection order. The sheet is
// finished only when the whole selection succeeded; otherwise the error is returned and the sheet
// is left unfinished.
db::Result write_fee_workbook(const handler::Call& call, const PlanListRequest& request, exports::Workbook& workbook) {
  exports::FeeSheetWriter sheet(workbook, workbook.add_sheet("sheet1"), exports::process_fee_layout());
  const db::Result error =
      plans::for_each_selected_plan(call.db(), plans::SelectedColumns::Data, fee_workbook_filter(request),
                                    exports::kUnreadableRowLog, [&](plans::SelectedPlan& selected) {
                                      // A plan with no lines adds nothing to the sheet.
                                      if (!selected.record.lines) return;
                                      for (const plans::PlanLine& line : *selected.record.lines) {
                                        sheet.add_line(flattened_line(selected.record, line));
                                      }
                                    });
  if (!error) sheet.finish();
  return error;
}

// The operator is read first for the workbooks' location rule. The eight headings match the eight
// cells each line writes below.
db::Result write_line_workbook(const handler::Call& call, const PlanListRequest& request, exports::Workbook& workbook) {
  db::Pool& db = call.db();
  const OperatorRow op = read_operator(db, request.operator_name, kExportPlanProcess.log_name);
  exports::Sheet& sheet = workbook.add_sheet("sheet1");
  workbook.append_row(sheet, {"维修单号", "产品编号", "序列号", "工序", "工时", "维保人员", "完成日期", "审核状态"});
  return plans::for_each_selected_plan(
      db, plans::SelectedColumns::DataLocation, line_workbook_filter(db.dialect(), request, op),
      exports::kUnreadableRowLog, [&](plans::SelectedPlan& selected) {
        const plans::RepairPlan& plan = selected.record;
        if (!plan.lines) return;
        for (const plans::PlanLine& line : *plan.lines) {
          // Writes one row per process line, so a plan with three lines gives three rows that
          // repeat its repair id, product id and serial number.
          workbook.append_row(sheet, {plan.repair_id, plan.product_id, plan.serial_number, line.process_name,
                                      line.process_hours, line.worker, line.finished_on, line.state});
        }
      });
}

}  // namespace

// The fee workbook needs no operator row, because its filter fixes the location to the own team.
http::Response export_processes(const handler::Call& call) {
  return exports::run_workbook_export<PlanListRequest>(kExportProcesses, call, write_fee_workbook);
}

http::Response export_plan_process(const handler::Call& call) {
  return exports::run_workbook_export<PlanListRequest>(kExportPlanProcess, call, write_line_workbook);
}

}  // namespace zu::review
