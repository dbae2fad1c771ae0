// The repair plan workbook: the stored plans as they are, dates in full.
#include "review/plan_workbook.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "exports/workbook_export.hpp"
#include "plans/plan_selection.hpp"
#include "review/filters.hpp"
#include "review/records.hpp"

namespace zu::review {

namespace {

constexpr handler::HandlerSpec kExportZuPlan{.log_name = "export_zu_plan"};

// An empty task number gives an empty cell. Otherwise the link is tracker_url, then
// /redmine/issues/, then the number; for example, number 57 ends in /redmine/issues/57.
std::string issue_link(const std::string& tracker_url, const std::string& number) {
  return number.empty() ? std::string() : tracker_url + "/redmine/issues/" + number;
}

}  // namespace

// These 26 headings must match, one to one and in order, the 26 cells plan_workbook_row returns,
// so adding a column means changing both.
const std::initializer_list<std::string_view> kPlanWorkbookHeadings = {
    "维保位置",     "接收日期", "下发日期",     "维修单号", "维修合同号",   "报告编号",     "客户名称",
    "负责人",       "产品编号", "产品名称",     "序列号",   "维修人员",     "维修方案",     "承诺维修日期",
    "维修报价日期", "维修状态", "确认维修日期", "是否维修", "承诺完成日期", "实际完成日期", "超期",
    "报价耗时(天)", "缺料情况", "承诺到料",     "物料任务", "总工时"};

// The location and contract number come from the selected row's columns. Every other cell except
// the material task comes from the decoded record as stored.
std::vector<std::string> plan_workbook_row(const plans::SelectedPlan& selected, const std::string& tracker_url) {
  const plans::RepairPlan& p = selected.record;
  return {selected.location,
          p.received_on,
          p.dispatch_date,
          p.repair_id,
          selected.mcn,
          p.report_id,
          p.customer,
          p.regional_head,
          p.product_id,
          p.product_name,
          p.serial_number,
          p.repairer,
          p.repair_plan,
          p.repair_cycle,
          p.quoted_on,
          p.repair_state,
          p.repair_confirmed_on,
          p.to_repair,
          p.committed_completion_date,
          p.actual_completion_date,
          p.overdue,
          p.quotation,
          p.material_status,
          p.material_committed_date,
          issue_link(tracker_url, p.material_task),
          p.total_work_time};
}

namespace {

// The operator is read first because the filter's location rule depends on their role and
// location. The headings go in before any plan row, and the selection's failure is the result.
db::Result write_plan_workbook(const handler::Call& call, const PlanListRequest& request, exports::Workbook& workbook) {
  db::Pool& db = call.db();
  const OperatorRow op = read_operator(db, request.operator_name, kExportZuPlan.log_name);
  exports::Sheet& sheet = workbook.add_sheet("sheet1");
  workbook.append_row(sheet, kPlanWorkbookHeadings);
  // DataLocationMcn is used because each row's first and fifth cells need the location and mcn
  // columns.
  return plans::for_each_selected_plan(
      db, plans::SelectedColumns::DataLocationMcn, plan_workbook_filter(db.dialect(), request, op),
      exports::kUnreadableRowLog, [&](plans::SelectedPlan& selected) {
        workbook.append_row(sheet, plan_workbook_row(selected, call.services.tracker_url));
      });
}

}  // namespace

http::Response export_zu_plan(const handler::Call& call) {
  return exports::run_workbook_export<PlanListRequest>(kExportZuPlan, call, write_plan_workbook);
}

}  // namespace zu::review
