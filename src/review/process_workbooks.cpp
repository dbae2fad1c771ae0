// The process workbooks: the fee workbook of approved plans of the own team,
// and the line workbook of the plans a listing's filters select.
#include <string>

#include "exports/fee_statement.hpp"
#include "exports/workbook_export.hpp"
#include "review/filters.hpp"
#include "review/handlers.hpp"
#include "plans/plan_selection.hpp"
#include "review/records.hpp"

namespace zu::review {

namespace {

constexpr handler::HandlerSpec kExportProcesses{.log_name = "export_processes"};
constexpr handler::HandlerSpec kExportPlanProcess{.log_name = "export_plan_process"};

exports::get_processes_resp_data flattened_line(const plans::zu_plan& plan, const plans::plan_info& line) {
  exports::get_processes_resp_data flat;
  flat.ID = line.ID;
  flat.Repair_id = plan.Repair_id;
  flat.P_id = plan.P_id;
  flat.P_serial = plan.P_serial;
  flat.Rp = plan.Repair_plan;
  flat.Serial_id = line.ID;
  flat.Produce_plan = line.Process_name;
  flat.Produce_plan_use_t = line.Process_t;
  flat.Produce_user = line.Produce_user;
  flat.P_actual_finished_t = line.Actual_finished_t;
  flat.State = line.State;
  flat.Times = line.Times;
  return flat;
}

db::Result write_fee_workbook(const handler::Call& call, const get_zu_plan_req& request,
                              exports::Workbook& workbook) {
  exports::FeeSheetWriter sheet(workbook, workbook.add_sheet("sheet1"), exports::process_fee_layout());
  const db::Result error = plans::for_each_selected_plan(
      call.db(), plans::SelectedColumns::Data, fee_workbook_filter(request), exports::kUnreadableRowLog,
      [&](plans::SelectedPlan& selected) {
        if (!selected.record.Plan_data) return;
        for (const plans::plan_info& line : *selected.record.Plan_data) {
          sheet.add_line(flattened_line(selected.record, line));
        }
      });
  if (!error) sheet.finish();
  return error;
}

db::Result write_line_workbook(const handler::Call& call, const get_zu_plan_req& request,
                               exports::Workbook& workbook) {
  db::Pool& db = call.db();
  const OperatorRow op = read_operator(db, request.OpUser, "export_plan_process");
  exports::Sheet& sheet = workbook.add_sheet("sheet1");
  workbook.append_row(sheet, {"维修单号", "产品编号", "序列号", "工序", "工时", "维保人员", "完成日期", "审核状态"});
  return plans::for_each_selected_plan(
      db, plans::SelectedColumns::DataLocation, line_workbook_filter(db.dialect(), request, op),
      exports::kUnreadableRowLog, [&](plans::SelectedPlan& selected) {
        const plans::zu_plan& plan = selected.record;
        if (!plan.Plan_data) return;
        for (const plans::plan_info& line : *plan.Plan_data) {
          workbook.append_row(sheet, {plan.Repair_id, plan.P_id, plan.P_serial, line.Process_name, line.Process_t,
                                      line.Produce_user, line.Actual_finished_t, line.State});
        }
      });
}

}  // namespace

http::Response export_processes(const handler::Call& call) {
  return exports::run_workbook_export<get_zu_plan_req>(kExportProcesses, call, write_fee_workbook);
}

http::Response export_plan_process(const handler::Call& call) {
  return exports::run_workbook_export<get_zu_plan_req>(kExportPlanProcess, call, write_line_workbook);
}

}  // namespace zu::review
