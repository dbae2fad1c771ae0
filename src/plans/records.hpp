#pragma once
// The repair plan record, its process lines, and the requests and replies of
// the plan handlers. The same JSON form is what column `data` of `zu_plan`
// holds, so listings and approvals elsewhere decode these records too.
#include <cstdint>
#include <string>
#include <tuple>

#include "base/json.hpp"

namespace zu::plans {

// One process line of a plan.
struct plan_info {
  std::int32_t ID = 0;            // line number within the plan; serial_id in `processes`
  std::string Process_name;
  std::string Process_t;          // hours per execution, decimal text
  std::string Produce_user;
  std::string Actual_finished_t;
  std::string State;              // "已审核" once approved, else empty
  std::int32_t Times = 0;
  static constexpr auto json_fields() {
    return std::tuple{json::field("id", &plan_info::ID),
                      json::field("produce_plan", &plan_info::Process_name),
                      json::field("produce_plan_use_t", &plan_info::Process_t),
                      json::field("produce_user", &plan_info::Produce_user),
                      json::field("p_actual_finished_t", &plan_info::Actual_finished_t),
                      json::field("state", &plan_info::State),
                      json::field("times", &plan_info::Times)};
  }
};

// One repair order.
struct zu_plan {
  std::int32_t ID = 0;
  std::string Recv_date;
  std::string Dispath_date;
  std::string Repair_id;
  std::string Repair_report_id;
  std::string Customer;
  std::string Regional_head;
  std::string P_id;
  std::string P_name;
  std::string P_serial;
  std::string Repairer;
  std::string Repair_plan;
  std::string Material_status;
  std::string Repair_cycle;
  std::string Repair_quotation_date;
  std::string Repair_status;
  std::string Repair_OK_date;
  std::string If_repair;
  std::string Committed_completed_date;
  std::string Actual_completed_date;
  std::string Overdue;
  std::string Quotation;
  std::string Material_committed_date;
  std::string Material_task;
  std::string Inventory;
  std::string Location;  // as the client sends it; not the column `location`
  std::string Date_of_issuance;
  std::string Link;
  std::string Mcn;
  std::int32_t If_warn = 0;
  std::string Total_work_time;
  std::string Total_cost;
  json::List<plan_info> Plan_data;
  std::string Station;
  std::string State;
  static constexpr auto json_fields() {
    return std::tuple{json::field("id", &zu_plan::ID),
                      json::field("recv_date", &zu_plan::Recv_date),
                      json::field("dispath_date", &zu_plan::Dispath_date),
                      json::field("repair_id", &zu_plan::Repair_id),
                      json::field("repair_report_id", &zu_plan::Repair_report_id),
                      json::field("customer", &zu_plan::Customer),
                      json::field("regional_head", &zu_plan::Regional_head),
                      json::field("p_id", &zu_plan::P_id),
                      json::field("p_name", &zu_plan::P_name),
                      json::field("p_serial", &zu_plan::P_serial),
                      json::field("repairer", &zu_plan::Repairer),
                      json::field("rp", &zu_plan::Repair_plan),
                      json::field("ms", &zu_plan::Material_status),
                      json::field("rc", &zu_plan::Repair_cycle),
                      json::field("rqd", &zu_plan::Repair_quotation_date),
                      json::field("rs", &zu_plan::Repair_status),
                      json::field("rod", &zu_plan::Repair_OK_date),
                      json::field("if_repair", &zu_plan::If_repair),
                      json::field("ccd", &zu_plan::Committed_completed_date),
                      json::field("acd", &zu_plan::Actual_completed_date),
                      json::field("overdue", &zu_plan::Overdue),
                      json::field("quotation", &zu_plan::Quotation),
                      json::field("mcd", &zu_plan::Material_committed_date),
                      json::field("mt", &zu_plan::Material_task),
                      json::field("inventory", &zu_plan::Inventory),
                      json::field("Location", &zu_plan::Location),
                      json::field("doi", &zu_plan::Date_of_issuance),
                      json::field("link", &zu_plan::Link),
                      json::field("mcn", &zu_plan::Mcn),
                      json::field("if_warn", &zu_plan::If_warn),
                      json::field("total_work_time", &zu_plan::Total_work_time),
                      json::field("total_cost", &zu_plan::Total_cost),
                      json::field("plan_data", &zu_plan::Plan_data),
                      json::field("station", &zu_plan::Station),
                      json::field("state", &zu_plan::State)};
  }
};

struct import_zu_plan_Req {
  std::string OpUser;
  std::string OpUserUuid;
  json::List<zu_plan> Plan;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &import_zu_plan_Req::OpUser),
                      json::field("opuser_uuid", &import_zu_plan_Req::OpUserUuid),
                      json::field("plan", &import_zu_plan_Req::Plan)};
  }
};

struct remove_zu_plan_req {
  std::string OpUser;
  std::string OpUserUuid;
  std::int32_t Id = 0;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &remove_zu_plan_req::OpUser),
                      json::field("opuser_uuid", &remove_zu_plan_req::OpUserUuid),
                      json::field("id", &remove_zu_plan_req::Id)};
  }
};

// The edit and the whole-plan approval; `Data.ID` names the plan.
struct update_zu_plan_req {
  std::string OpUser;
  std::string OpUserUuid;
  zu_plan Data;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &update_zu_plan_req::OpUser),
                      json::field("opuser_uuid", &update_zu_plan_req::OpUserUuid),
                      json::field("data", &update_zu_plan_req::Data)};
  }
};

struct cal_completion_date_req {
  std::string OpUser;
  std::string OpUserUuid;
  std::string Bt;    // start date text
  std::string Days;  // working days, decimal text
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &cal_completion_date_req::OpUser),
                      json::field("opuser_uuid", &cal_completion_date_req::OpUserUuid),
                      json::field("bt", &cal_completion_date_req::Bt),
                      json::field("days", &cal_completion_date_req::Days)};
  }
};

// No result code: an empty date is the only sign of a refusal or failure.
struct cal_completion_date_resp {
  std::string Completion_date;
  static constexpr auto json_fields() {
    return std::tuple{json::field("completion_date", &cal_completion_date_resp::Completion_date)};
  }
};

}  // namespace zu::plans
