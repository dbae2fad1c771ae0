// The repair plan workbook: the stored plans as they are, dates in full.
#include "review/plan_workbook.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "exports/workbook_export.hpp"
#include "review/filters.hpp"
#include "plans/plan_selection.hpp"
#include "review/records.hpp"

namespace zu::review {

namespace {

constexpr handler::HandlerSpec kExportZuPlan{.log_name = "export_zu_plan"};

const std::initializer_list<std::string_view> kHeadings = {
    "维保位置", "接收日期",     "下发日期", "维修单号",     "维修合同号", "报告编号",     "客户名称",
    "负责人",   "产品编号",     "产品名称", "序列号",       "维修人员",   "维修方案",     "承诺维修日期",
    "维修报价日期", "维修状态", "确认维修日期", "是否维修", "承诺完成日期", "实际完成日期", "超期",
    "报价耗时(天)", "缺料情况", "承诺到料", "物料任务",     "总工时"};

std::string issue_link(const std::string& tracker_url, const std::string& number) {
  return number.empty() ? std::string() : tracker_url + "/redmine/issues/" + number;
}

std::vector<std::string> plan_row(const plans::SelectedPlan& selected, const std::string& tracker_url) {
  const plans::zu_plan& p = selected.record;
  return {selected.location,
          p.Recv_date,
          p.Dispath_date,
          p.Repair_id,
          selected.mcn,
          p.Repair_report_id,
          p.Customer,
          p.Regional_head,
          p.P_id,
          p.P_name,
          p.P_serial,
          p.Repairer,
          p.Repair_plan,
          p.Repair_cycle,
          p.Repair_quotation_date,
          p.Repair_status,
          p.Repair_OK_date,
          p.If_repair,
          p.Committed_completed_date,
          p.Actual_completed_date,
          p.Overdue,
          p.Quotation,
          p.Material_status,
          p.Material_committed_date,
          issue_link(tracker_url, p.Material_task),
          p.Total_work_time};
}

db::Result write_plan_workbook(const handler::Call& call, const get_zu_plan_req& request,
                               exports::Workbook& workbook) {
  db::Pool& db = call.db();
  const OperatorRow op = read_operator(db, request.OpUser, "export_zu_plan");
  exports::Sheet& sheet = workbook.add_sheet("sheet1");
  workbook.append_row(sheet, kHeadings);
  return plans::for_each_selected_plan(db, plans::SelectedColumns::DataLocationMcn,
                                        plan_workbook_filter(db.dialect(), request, op),
                                        exports::kUnreadableRowLog,
                                        [&](plans::SelectedPlan& selected) {
                                          workbook.append_row(sheet, plan_row(selected, call.services.tracker_url));
                                        });
}

}  // namespace

http::Response export_zu_plan(const handler::Call& call) {
  return exports::run_workbook_export<get_zu_plan_req>(kExportZuPlan, call, write_plan_workbook);
}

}  // namespace zu::review
