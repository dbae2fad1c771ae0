#pragma once
// The temporary work task, and the requests and replies of its handlers. The
// task's JSON form is also what column `data` of `zu_temp_plan` holds.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.hpp"
#include "plans/records.hpp"

namespace zu::tempwork {

using plans::PlanLine;

// One temporary work task: day work ("天工"), return to stock ("退库") or any
// other repair type.
struct TemporaryTask {
  std::int32_t id = 0;  // readers take it from the column; the copy in `data` is as last written
  std::string received_on;
  std::string dispatch_date;
  std::string return_task;  // issue number in the tracker; with p_id and p_serial the duplicate key
  std::string head;
  std::string product_id;
  std::string product_name;
  std::string serial_number;
  std::string repairer;
  std::string repair_type;  // "天工", "退库" or anything else
  std::string work;
  std::string work_hours;  // day-work hours, decimal text
  std::string initial_analysis;
  std::string repair_plan;
  std::string actual_completion_date;  // non-empty = the work is done
  std::string link;                    // self-check record, an issue number
  std::string material_status;
  std::string material_task;  // an issue number
  std::string total_work_time;
  std::string total_cost;
  json::List<PlanLine> lines;
  std::string state;  // "已审核" once approved
  std::int32_t is_done = 0;
  bool is_e1 = false;   // transferred into the E1 store
  std::string e1_text;  // the same as "是" / "否"
  std::string odd_number;
  static constexpr std::string_view kSchemaName = "zu_temp_plan";
  static constexpr auto json_fields() {
    return std::tuple{json::field("id", &TemporaryTask::id),
                      json::field("recv_date", &TemporaryTask::received_on),
                      json::field("dispath_date", &TemporaryTask::dispatch_date),
                      json::field("return_task", &TemporaryTask::return_task),
                      json::field("head", &TemporaryTask::head),
                      json::field("p_id", &TemporaryTask::product_id),
                      json::field("p_name", &TemporaryTask::product_name),
                      json::field("p_serial", &TemporaryTask::serial_number),
                      json::field("repairer", &TemporaryTask::repairer),
                      json::field("rt", &TemporaryTask::repair_type),
                      json::field("work", &TemporaryTask::work),
                      json::field("work_h", &TemporaryTask::work_hours),
                      json::field("ia", &TemporaryTask::initial_analysis),
                      json::field("rp", &TemporaryTask::repair_plan),
                      json::field("acd", &TemporaryTask::actual_completion_date),
                      json::field("link", &TemporaryTask::link),
                      json::field("ms", &TemporaryTask::material_status),
                      json::field("mt", &TemporaryTask::material_task),
                      json::field("total_work_time", &TemporaryTask::total_work_time),
                      json::field("total_cost", &TemporaryTask::total_cost),
                      json::field("plan_data", &TemporaryTask::lines),
                      json::field("state", &TemporaryTask::state),
                      json::field("if_do", &TemporaryTask::is_done),
                      json::field("if_e1", &TemporaryTask::is_e1),
                      json::field("if_e1_str", &TemporaryTask::e1_text),
                      json::field("odd_num", &TemporaryTask::odd_number)};
  }
};

struct TaskImportRequest {
  std::string operator_name;
  std::string operator_uuid;
  json::List<TemporaryTask> plans;
  static constexpr std::string_view kSchemaName = "import_zu_temp_plan_Req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &TaskImportRequest::operator_name),
                      json::field("opuser_uuid", &TaskImportRequest::operator_uuid),
                      json::field("plan", &TaskImportRequest::plans)};
  }
};

// Both listings and the task list workbook.
struct TaskListRequest {
  std::string operator_name;
  std::string operator_uuid;
  std::int32_t index = 0;    // page number from 1
  std::int32_t count = 0;    // page size
  std::string id;            // accepted, never used
  std::string order_number;  // return_task
  std::string head;
  std::string product_id;
  std::string product_name;
  std::string serial_number;
  std::string repairer;
  std::string repair_type;
  bool done = false;
  bool is_e1 = false;
  static constexpr std::string_view kSchemaName = "get_zu_temp_plan_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &TaskListRequest::operator_name),
                      json::field("opuser_uuid", &TaskListRequest::operator_uuid),
                      json::field("index", &TaskListRequest::index),
                      json::field("count", &TaskListRequest::count),
                      json::field("id", &TaskListRequest::id),
                      json::field("rid", &TaskListRequest::order_number),
                      json::field("head", &TaskListRequest::head),
                      json::field("p_id", &TaskListRequest::product_id),
                      json::field("p_name", &TaskListRequest::product_name),
                      json::field("p_serial", &TaskListRequest::serial_number),
                      json::field("repairer", &TaskListRequest::repairer),
                      json::field("rt", &TaskListRequest::repair_type),
                      json::field("if_done", &TaskListRequest::done),
                      json::field("if_e1", &TaskListRequest::is_e1)};
  }
};

struct TaskListReply {
  json::List<TemporaryTask> data;  // null, not [], when the page is empty
  std::int32_t total = 0;
  static constexpr std::string_view kSchemaName = "get_zu_temp_plan_resp";
  static constexpr auto json_fields() {
    return std::tuple{json::field("data", &TaskListReply::data), json::field("total", &TaskListReply::total)};
  }
};

// The workers' edit and the approval; `Data.ID` names the task.
struct TaskUpdateRequest {
  std::string operator_name;
  std::string operator_uuid;
  TemporaryTask data;
  static constexpr std::string_view kSchemaName = "update_zu_temp_plan_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &TaskUpdateRequest::operator_name),
                      json::field("opuser_uuid", &TaskUpdateRequest::operator_uuid),
                      json::field("data", &TaskUpdateRequest::data)};
  }
};

// The removal shares its request with the removal of repair plans.
using plans::RemoveRequest;

}  // namespace zu::tempwork
