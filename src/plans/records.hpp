/*
 * Declares the plan records as structs whose static json_fields tie each member to a JSON key,
 * with kSchemaName naming the schema. The key strings, not the member names, are what the stored
 * JSON holds. A changed key therefore stops existing rows' values from reaching that member.
 */
#pragma once
// The repair plan record, its process lines, and the requests and replies of
// the plan handlers. The same JSON form is what column `data` of `zu_plan`
// holds, so listings and approvals elsewhere decode these records too.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.hpp"

namespace zu::plans {

// One process line of a plan.
struct PlanLine {
  std::int32_t id = 0;  // line number within the plan; serial_id in `processes`
  std::string process_name;
  // Parsed by hours_of, which turns anything but a plain decimal (one leading '+' allowed) into 0.
  std::string process_hours;  // hours per execution, decimal text
  std::string worker;
  std::string finished_on;
  // approved_plan sets this to kApproved on every line it keeps, and rebuild_processes copies it
  // into processes.state.
  std::string state;  // "已审核" once approved, else empty
  // Multiplies process_hours in total_work_time, so a line with times 0 adds nothing.
  std::int32_t times = 0;
  static constexpr std::string_view kSchemaName = "plan_info";
  static constexpr auto json_fields() {
    return std::tuple{json::field("id", &PlanLine::id),
                      json::field("produce_plan", &PlanLine::process_name),
                      json::field("produce_plan_use_t", &PlanLine::process_hours),
                      json::field("produce_user", &PlanLine::worker),
                      json::field("p_actual_finished_t", &PlanLine::finished_on),
                      json::field("state", &PlanLine::state),
                      json::field("times", &PlanLine::times)};
  }
};

// One repair order.
struct RepairPlan {
  // for_each_selected_plan overwrites this with the row's ID after decoding, so a stale value in
  // stored JSON does not reach a selection.
  std::int32_t id = 0;
  std::string received_on;
  // The key is spelled as the stored JSON has it. quotation_of counts working days starting from
  // this date.
  std::string dispatch_date;
  std::string repair_id;
  std::string report_id;
  std::string customer;
  std::string regional_head;
  std::string product_id;
  std::string product_name;
  std::string serial_number;
  std::string repairer;
  std::string repair_plan;
  std::string material_status;
  std::string repair_cycle;
  // Empty means there is no quotation yet, which quotation_of turns into kNoQuotation.
  std::string quoted_on;
  std::string repair_state;
  std::string repair_confirmed_on;
  std::string to_repair;
  // overdue_of compares this byte by byte against acd. It is also written to column ccd on insert
  // and on edit.
  std::string committed_completion_date;
  // Only the edit writes this to column acd; insert_plans leaves that column out.
  std::string actual_completion_date;
  // Derived by recompute_derived_fields, so whatever a client sends here is overwritten on edit.
  std::string overdue;
  std::string quotation;
  std::string material_committed_date;
  std::string material_task;
  std::string inventory;
  // insert_plans takes the location to store as a separate argument and ignores this member.
  std::string location;  // as the client sends it; not the column `location`
  std::string issued_on;
  std::string link;
  std::string contract_number;
  // Mirrors column if_warn on edit. insert_plans writes 0 to that column whatever this holds.
  std::int32_t warning = 0;
  // Text formatted "%.2f" by total_work_time, or "NaN", "+Inf" or "-Inf" for sums that are not
  // finite.
  std::string total_work_time;
  std::string total_cost;
  // May be absent. Every reader of it in storage and the rules checks it before iterating.
  json::List<PlanLine> lines;
  // Written to column station on insert only.
  std::string station;
  // The whole-plan approval state. approved_plan sets it to kApproved, and kUpdatePlanApproval
  // writes the same text to column state.
  std::string state;
  // The same text as the table name.
  static constexpr std::string_view kSchemaName = "zu_plan";
  static constexpr auto json_fields() {
    return std::tuple{json::field("id", &RepairPlan::id),
                      json::field("recv_date", &RepairPlan::received_on),
                      json::field("dispath_date", &RepairPlan::dispatch_date),
                      json::field("repair_id", &RepairPlan::repair_id),
                      json::field("repair_report_id", &RepairPlan::report_id),
                      json::field("customer", &RepairPlan::customer),
                      json::field("regional_head", &RepairPlan::regional_head),
                      json::field("p_id", &RepairPlan::product_id),
                      json::field("p_name", &RepairPlan::product_name),
                      json::field("p_serial", &RepairPlan::serial_number),
                      json::field("repairer", &RepairPlan::repairer),
                      json::field("rp", &RepairPlan::repair_plan),
                      json::field("ms", &RepairPlan::material_status),
                      json::field("rc", &RepairPlan::repair_cycle),
                      json::field("rqd", &RepairPlan::quoted_on),
                      json::field("rs", &RepairPlan::repair_state),
                      json::field("rod", &RepairPlan::repair_confirmed_on),
                      json::field("if_repair", &RepairPlan::to_repair),
                      json::field("ccd", &RepairPlan::committed_completion_date),
                      json::field("acd", &RepairPlan::actual_completion_date),
                      json::field("overdue", &RepairPlan::overdue),
                      json::field("quotation", &RepairPlan::quotation),
                      json::field("mcd", &RepairPlan::material_committed_date),
                      json::field("mt", &RepairPlan::material_task),
                      json::field("inventory", &RepairPlan::inventory),
                      json::field("Location", &RepairPlan::location),
                      json::field("doi", &RepairPlan::issued_on),
                      json::field("link", &RepairPlan::link),
                      json::field("mcn", &RepairPlan::contract_number),
                      json::field("if_warn", &RepairPlan::warning),
                      json::field("total_work_time", &RepairPlan::total_work_time),
                      json::field("total_cost", &RepairPlan::total_cost),
                      json::field("plan_data", &RepairPlan::lines),
                      json::field("station", &RepairPlan::station),
                      json::field("state", &RepairPlan::state)};
  }
};

// The body of an import. The duplicate test and the insert each refuse more than
// kMaxPlansPerInsert plans in one call.
struct PlanImportRequest {
  std::string operator_name;
  std::string operator_uuid;
  json::List<RepairPlan> plans;
  static constexpr std::string_view kSchemaName = "import_zu_plan_Req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &PlanImportRequest::operator_name),
                      json::field("opuser_uuid", &PlanImportRequest::operator_uuid),
                      json::field("plan", &PlanImportRequest::plans)};
  }
};

struct RemoveRequest {
  std::string operator_name;
  std::string operator_uuid;
  // The ID column of the zu_plan row to remove, as delete_plan takes it.
  std::int32_t id = 0;
  static constexpr std::string_view kSchemaName = "remove_zu_plan_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &RemoveRequest::operator_name),
                      json::field("opuser_uuid", &RemoveRequest::operator_uuid), json::field("id", &RemoveRequest::id)};
  }
};

// The edit and the whole-plan approval; `Data.ID` names the plan.
struct PlanUpdateRequest {
  std::string operator_name;
  std::string operator_uuid;
  RepairPlan data;
  static constexpr std::string_view kSchemaName = "update_zu_plan_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &PlanUpdateRequest::operator_name),
                      json::field("opuser_uuid", &PlanUpdateRequest::operator_uuid),
                      json::field("data", &PlanUpdateRequest::data)};
  }
};

struct CompletionDateRequest {
  std::string operator_name;
  std::string operator_uuid;
  std::string from_date;  // start date text
  std::string days;       // working days, decimal text
  static constexpr std::string_view kSchemaName = "cal_completion_date_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &CompletionDateRequest::operator_name),
                      json::field("opuser_uuid", &CompletionDateRequest::operator_uuid),
                      json::field("bt", &CompletionDateRequest::from_date),
                      json::field("days", &CompletionDateRequest::days)};
  }
};

// No result code: an empty date is the only sign of a refusal or failure.
struct CompletionDateReply {
  std::string completion_date;
  static constexpr std::string_view kSchemaName = "cal_completion_date_resp";
  static constexpr auto json_fields() {
    return std::tuple{json::field("completion_date", &CompletionDateReply::completion_date)};
  }
};

}  // namespace zu::plans
