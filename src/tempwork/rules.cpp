/*
 * The database-free rules for temporary work tasks, each a function of a task or a copy of one.
 * The import runs prepare_for_import and blocked_by_existing before storing a task. The edit and
 * the approval judge the stored task with edit_verdict, then build the record to write with
 * edited_task or approved_task. Page rows pass through prepare_for_listing before task_list_row
 * turns them into workbook cells, and the fee statement turns a task and its lines into FeeLine
 * rows.
 */
#include "tempwork/rules.hpp"

#include <algorithm>

#include "plans/calendar.hpp"
#include "plans/plan_rules.hpp"

namespace zu::tempwork {

bool is_importer(const std::vector<std::string>& importers, std::string_view user) {
  return std::find(importers.begin(), importers.end(), user) != importers.end();
}

// Only the repair type decides. With rt "退库" or an empty rt this returns true, so a duplicate
// blocks the import; only an exact kDayWork lets it through.
bool blocked_by_existing(const TemporaryTask& task) { return task.repair_type != kDayWork; }

std::string already_exists_text(const TemporaryTask& task) {
  return "维修任务（" + task.return_task + "," + task.product_id + "," + task.serial_number + "）已存在";
}

std::int32_t prepare_for_import(TemporaryTask& task) {
  task.received_on = plans::normalise_import_date(task.received_on);
  // Any other text, empty included, returns 0 and leaves is_e1 untouched.
  if (task.e1_text != kYes) return 0;
  task.is_e1 = true;
  return 1;
}

bool is_participant(const TemporaryTask& task, std::string_view user) {
  if (task.repairer == user) return true;
  // With a null line list, only the repairer counts.
  if (!task.lines) return false;
  return std::any_of(task.lines->begin(), task.lines->end(), [&](const PlanLine& line) { return line.worker == user; });
}

EditVerdict edit_verdict(const TemporaryTask& stored, std::string_view user, bool administrator) {
  // Participation is checked before approval, so a stranger to an approved task gets
  // NotParticipant rather than AlreadyApproved.
  if (administrator) return EditVerdict::Allowed;
  if (!is_participant(stored, user)) return EditVerdict::NotParticipant;
  if (stored.state == kApproved) return EditVerdict::AlreadyApproved;
  return EditVerdict::Allowed;
}

TemporaryTask edited_task(TemporaryTask sent) {
  // Works on the sent copy alone. is_done is only ever raised to 1 here; with an empty date it
  // stays as sent.
  sent.total_work_time = plans::total_work_time(sent.lines);
  if (!sent.actual_completion_date.empty()) {
    sent.is_done = 1;
    if (sent.repair_type == kDayWork) sent.state = std::string(kApproved);
  }
  return sent;
}

TemporaryTask approved_task(const TemporaryTask& stored, const TemporaryTask& sent) {
  TemporaryTask approved = stored;
  // emplace replaces the stored lines with an empty list. A null sent list therefore approves a
  // task with no lines, and its total is computed from nothing.
  approved.lines.emplace();
  if (sent.lines) {
    // Each line is copied by value, so `sent` is never changed.
    for (PlanLine line : *sent.lines) {
      line.state = std::string(kApproved);
      approved.lines->push_back(std::move(line));
    }
  }
  approved.total_work_time = plans::total_work_time(approved.lines);
  approved.state = std::string(kApproved);
  return approved;
}

std::int32_t column_flag(bool value) { return value ? 1 : 0; }

std::string shortened_date(std::string_view stored) {
  // Cuts bytes, not characters. For example "2023-05-01 08:00" becomes "23-05-01 08:00", and "ab"
  // stays "ab".
  return std::string(stored.size() > 2 ? stored.substr(2) : stored);
}

void prepare_for_listing(TemporaryTask& task, Listing listing) {
  task.received_on = shortened_date(task.received_on);
  task.actual_completion_date = shortened_date(task.actual_completion_date);
  if (!task.lines) task.lines.emplace();
  // The open listing rebuilds e1_text from the flag, whatever text was stored; the finished
  // listing leaves e1_text as stored.
  if (listing == Listing::Open) {
    task.e1_text = std::string(task.is_e1 ? kYes : kNo);
  } else if (task.state.empty()) {
    task.state = std::string(kNotApproved);
  }
}

std::string issue_link(std::string_view tracker_url, std::string_view number) {
  if (number.empty()) return {};
  // For example, tracker "T" and number "42" give "T/redmine/issues/42".
  return std::string(tracker_url) + "/redmine/issues/" + std::string(number);
}

const std::vector<std::string>& task_list_headings() {
  // Built once on first call and shared afterwards. The order must match the cells of
  // task_list_row one for one.
  static const std::vector<std::string> headings{"接收日期", "退库任务", "负责人",   "产品编号", "产品名称", "序列号",
                                                 "维修人员", "维修类型", "工作内容", "初检分析", "维修方案", "完成日期",
                                                 "自检记录", "缺料情况", "物料任务", "转入E1库", "转储单号"};
  return headings;
}

std::vector<std::string> task_list_row(const TemporaryTask& task, std::string_view tracker_url) {
  // The E1 cell comes from the is_e1 flag, not from e1_text. Three cells become issue links.
  return {task.received_on,
          issue_link(tracker_url, task.return_task),
          task.head,
          task.product_id,
          task.product_name,
          task.serial_number,
          task.repairer,
          task.repair_type,
          task.work,
          task.initial_analysis,
          task.repair_plan,
          task.actual_completion_date,
          issue_link(tracker_url, task.link),
          task.material_status,
          issue_link(tracker_url, task.material_task),
          std::string(task.is_e1 ? kYes : kNo),
          task.odd_number};
}

exports::FeeLine return_to_stock_line(const TemporaryTask& task, const PlanLine& line) {
  exports::FeeLine out;
  // Both id and serial_id take the line's ID. The task supplies the identifying fields and the
  // line supplies the process fields.
  out.id = line.id;
  out.repair_id = task.return_task;
  out.product_id = task.product_id;
  out.serial_number = task.serial_number;
  out.repair_plan = task.repair_plan;
  out.serial_id = line.id;
  out.process_name = line.process_name;
  out.process_hours = line.process_hours;
  out.worker = line.worker;
  out.finished_on = line.finished_on;
  out.state = line.state;
  out.times = line.times;
  return out;
}

exports::FeeLine day_work_line(const TemporaryTask& task) {
  exports::FeeLine out;
  // The task's own ID, with no process fields.
  out.id = task.id;
  out.repair_id = task.return_task;
  out.product_id = task.product_id;
  out.serial_number = task.serial_number;
  out.worker = task.repairer;
  out.finished_on = task.actual_completion_date;
  out.state = task.state;
  out.work = task.work;
  out.work_hours = task.work_hours;
  out.head = task.head;
  return out;
}

}  // namespace zu::tempwork
