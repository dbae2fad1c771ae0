#include "tempwork/rules.hpp"

#include <algorithm>

#include "plans/calendar.hpp"
#include "plans/plan_rules.hpp"

namespace zu::tempwork {

bool is_importer(const std::vector<std::string>& importers, std::string_view user) {
  return std::find(importers.begin(), importers.end(), user) != importers.end();
}

bool blocked_by_existing(const zu_temp_plan& task) { return task.Repair_type != kDayWork; }

std::string already_exists_text(const zu_temp_plan& task) {
  return "维修任务（" + task.Return_task + "," + task.P_id + "," + task.P_serial + "）已存在";
}

std::int32_t prepare_for_import(zu_temp_plan& task) {
  task.Recv_date = plans::normalise_import_date(task.Recv_date);
  if (task.If_e1_str != kYes) return 0;
  task.If_e1 = true;
  return 1;
}

bool is_participant(const zu_temp_plan& task, std::string_view user) {
  if (task.Repairer == user) return true;
  if (!task.Plan_data) return false;
  return std::any_of(task.Plan_data->begin(), task.Plan_data->end(),
                     [&](const plan_info& line) { return line.Produce_user == user; });
}

EditVerdict edit_verdict(const zu_temp_plan& stored, std::string_view user, bool administrator) {
  if (administrator) return EditVerdict::Allowed;
  if (!is_participant(stored, user)) return EditVerdict::NotParticipant;
  if (stored.State == kApproved) return EditVerdict::AlreadyApproved;
  return EditVerdict::Allowed;
}

zu_temp_plan edited_task(zu_temp_plan sent) {
  sent.Total_work_time = plans::total_work_time(sent.Plan_data);
  if (!sent.Actual_completed_date.empty()) {
    sent.If_do = 1;
    if (sent.Repair_type == kDayWork) sent.State = std::string(kApproved);
  }
  return sent;
}

zu_temp_plan approved_task(const zu_temp_plan& stored, const zu_temp_plan& sent) {
  zu_temp_plan approved = stored;
  approved.Plan_data.emplace();
  if (sent.Plan_data) {
    for (plan_info line : *sent.Plan_data) {
      line.State = std::string(kApproved);
      approved.Plan_data->push_back(std::move(line));
    }
  }
  approved.Total_work_time = plans::total_work_time(approved.Plan_data);
  approved.State = std::string(kApproved);
  return approved;
}

std::int32_t column_flag(bool value) { return value ? 1 : 0; }

std::string shortened_date(std::string_view stored) {
  return std::string(stored.size() > 2 ? stored.substr(2) : stored);
}

void prepare_for_listing(zu_temp_plan& task, Listing listing) {
  task.Recv_date = shortened_date(task.Recv_date);
  task.Actual_completed_date = shortened_date(task.Actual_completed_date);
  if (!task.Plan_data) task.Plan_data.emplace();
  if (listing == Listing::Open) {
    task.If_e1_str = std::string(task.If_e1 ? kYes : kNo);
  } else if (task.State.empty()) {
    task.State = std::string(kNotApproved);
  }
}

std::string issue_link(std::string_view tracker_url, std::string_view number) {
  if (number.empty()) return {};
  return std::string(tracker_url) + "/redmine/issues/" + std::string(number);
}

const std::vector<std::string>& task_list_headings() {
  static const std::vector<std::string> headings{
      "接收日期", "退库任务", "负责人",   "产品编号", "产品名称", "序列号",   "维修人员", "维修类型", "工作内容",
      "初检分析", "维修方案", "完成日期", "自检记录", "缺料情况", "物料任务", "转入E1库", "转储单号"};
  return headings;
}

std::vector<std::string> task_list_row(const zu_temp_plan& task, std::string_view tracker_url) {
  return {task.Recv_date,
          issue_link(tracker_url, task.Return_task),
          task.Head,
          task.P_id,
          task.P_name,
          task.P_serial,
          task.Repairer,
          task.Repair_type,
          task.Work,
          task.Initial_analysis,
          task.Repair_plan,
          task.Actual_completed_date,
          issue_link(tracker_url, task.Link),
          task.Material_status,
          issue_link(tracker_url, task.Material_task),
          std::string(task.If_e1 ? kYes : kNo),
          task.Odd_num};
}

exports::get_processes_resp_data return_to_stock_line(const zu_temp_plan& task, const plan_info& line) {
  exports::get_processes_resp_data out;
  out.ID = line.ID;
  out.Repair_id = task.Return_task;
  out.P_id = task.P_id;
  out.P_serial = task.P_serial;
  out.Rp = task.Repair_plan;
  out.Serial_id = line.ID;
  out.Produce_plan = line.Process_name;
  out.Produce_plan_use_t = line.Process_t;
  out.Produce_user = line.Produce_user;
  out.P_actual_finished_t = line.Actual_finished_t;
  out.State = line.State;
  out.Times = line.Times;
  return out;
}

exports::get_processes_resp_data day_work_line(const zu_temp_plan& task) {
  exports::get_processes_resp_data out;
  out.ID = task.ID;
  out.Repair_id = task.Return_task;
  out.P_id = task.P_id;
  out.P_serial = task.P_serial;
  out.Produce_user = task.Repairer;
  out.P_actual_finished_t = task.Actual_completed_date;
  out.State = task.State;
  out.Work = task.Work;
  out.Work_h = task.Work_h;
  out.Head = task.Head;
  return out;
}

}  // namespace zu::tempwork
