#pragma once
// The temporary work task, and the requests and replies of its handlers. The
// task's JSON form is also what column `data` of `zu_temp_plan` holds.
#include <cstdint>
#include <string>
#include <tuple>

#include "plans/records.hpp"
#include "base/json.hpp"

namespace zu::tempwork {

using plans::plan_info;

// One temporary work task: day work ("天工"), return to stock ("退库") or any
// other repair type.
struct zu_temp_plan {
  std::int32_t ID = 0;  // readers take it from the column; the copy in `data` is as last written
  std::string Recv_date;
  std::string Dispath_date;
  std::string Return_task;  // issue number in the tracker; with p_id and p_serial the duplicate key
  std::string Head;
  std::string P_id;
  std::string P_name;
  std::string P_serial;
  std::string Repairer;
  std::string Repair_type;  // "天工", "退库" or anything else
  std::string Work;
  std::string Work_h;       // day-work hours, decimal text
  std::string Initial_analysis;
  std::string Repair_plan;
  std::string Actual_completed_date;  // non-empty = the work is done
  std::string Link;                   // self-check record, an issue number
  std::string Material_status;
  std::string Material_task;          // an issue number
  std::string Total_work_time;
  std::string Total_cost;
  json::List<plan_info> Plan_data;
  std::string State;  // "已审核" once approved
  std::int32_t If_do = 0;
  bool If_e1 = false;      // transferred into the E1 store
  std::string If_e1_str;   // the same as "是" / "否"
  std::string Odd_num;
  static constexpr auto json_fields() {
    return std::tuple{json::field("id", &zu_temp_plan::ID),
                      json::field("recv_date", &zu_temp_plan::Recv_date),
                      json::field("dispath_date", &zu_temp_plan::Dispath_date),
                      json::field("return_task", &zu_temp_plan::Return_task),
                      json::field("head", &zu_temp_plan::Head),
                      json::field("p_id", &zu_temp_plan::P_id),
                      json::field("p_name", &zu_temp_plan::P_name),
                      json::field("p_serial", &zu_temp_plan::P_serial),
                      json::field("repairer", &zu_temp_plan::Repairer),
                      json::field("rt", &zu_temp_plan::Repair_type),
                      json::field("work", &zu_temp_plan::Work),
                      json::field("work_h", &zu_temp_plan::Work_h),
                      json::field("ia", &zu_temp_plan::Initial_analysis),
                      json::field("rp", &zu_temp_plan::Repair_plan),
                      json::field("acd", &zu_temp_plan::Actual_completed_date),
                      json::field("link", &zu_temp_plan::Link),
                      json::field("ms", &zu_temp_plan::Material_status),
                      json::field("mt", &zu_temp_plan::Material_task),
                      json::field("total_work_time", &zu_temp_plan::Total_work_time),
                      json::field("total_cost", &zu_temp_plan::Total_cost),
                      json::field("plan_data", &zu_temp_plan::Plan_data),
                      json::field("state", &zu_temp_plan::State),
                      json::field("if_do", &zu_temp_plan::If_do),
                      json::field("if_e1", &zu_temp_plan::If_e1),
                      json::field("if_e1_str", &zu_temp_plan::If_e1_str),
                      json::field("odd_num", &zu_temp_plan::Odd_num)};
  }
};

struct import_zu_temp_plan_Req {
  std::string OpUser;
  std::string OpUserUuid;
  json::List<zu_temp_plan> Plan;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &import_zu_temp_plan_Req::OpUser),
                      json::field("opuser_uuid", &import_zu_temp_plan_Req::OpUserUuid),
                      json::field("plan", &import_zu_temp_plan_Req::Plan)};
  }
};

// Both listings and the task list workbook.
struct get_zu_temp_plan_req {
  std::string OpUser;
  std::string OpUserUuid;
  std::int32_t Index = 0;  // page number from 1
  std::int32_t Count = 0;  // page size
  std::string Id;          // accepted, never used
  std::string Rid;         // return_task
  std::string Head;
  std::string P_id;
  std::string P_name;
  std::string P_serial;
  std::string Repairer;
  std::string Rt;
  bool If_done = false;
  bool If_e1 = false;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &get_zu_temp_plan_req::OpUser),
                      json::field("opuser_uuid", &get_zu_temp_plan_req::OpUserUuid),
                      json::field("index", &get_zu_temp_plan_req::Index),
                      json::field("count", &get_zu_temp_plan_req::Count),
                      json::field("id", &get_zu_temp_plan_req::Id),
                      json::field("rid", &get_zu_temp_plan_req::Rid),
                      json::field("head", &get_zu_temp_plan_req::Head),
                      json::field("p_id", &get_zu_temp_plan_req::P_id),
                      json::field("p_name", &get_zu_temp_plan_req::P_name),
                      json::field("p_serial", &get_zu_temp_plan_req::P_serial),
                      json::field("repairer", &get_zu_temp_plan_req::Repairer),
                      json::field("rt", &get_zu_temp_plan_req::Rt),
                      json::field("if_done", &get_zu_temp_plan_req::If_done),
                      json::field("if_e1", &get_zu_temp_plan_req::If_e1)};
  }
};

struct get_zu_temp_plan_resp {
  json::List<zu_temp_plan> Data;  // null, not [], when the page is empty
  std::int32_t Total = 0;
  static constexpr auto json_fields() {
    return std::tuple{json::field("data", &get_zu_temp_plan_resp::Data),
                      json::field("total", &get_zu_temp_plan_resp::Total)};
  }
};

// The workers' edit and the approval; `Data.ID` names the task.
struct update_zu_temp_plan_req {
  std::string OpUser;
  std::string OpUserUuid;
  zu_temp_plan Data;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &update_zu_temp_plan_req::OpUser),
                      json::field("opuser_uuid", &update_zu_temp_plan_req::OpUserUuid),
                      json::field("data", &update_zu_temp_plan_req::Data)};
  }
};

// The removal shares its request with the removal of repair plans.
using plans::remove_zu_plan_req;

}  // namespace zu::tempwork
