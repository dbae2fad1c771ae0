#pragma once
// Requests and replies of the plan views and the review: the repair plan
// listing's request is also the request of the process listing and of the
// plan and process workbooks (and of the temporary work fee statement).
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.hpp"
#include "plans/records.hpp"

namespace zu::review {

struct PlanListRequest {
  std::string operator_name;
  std::string operator_uuid;
  std::int32_t index = 0;    // page number, from 1
  std::int32_t count = 0;    // rows per page
  std::string id;            // pattern on the plan's ID
  std::string order_number;  // pattern on repair_id
  bool done = false;         // finished (or approved) listing rather than open
  std::string repairer;
  std::string repair_state;
  std::string regional_head;
  std::string material_status;
  std::string sort_label;  // label of the sort column
  std::string location;
  std::string product_id;
  std::string product_name;
  std::string station;
  std::string from_date;  // range on acd, workbooks only
  std::string to_date;
  static constexpr std::string_view kSchemaName = "get_zu_plan_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &PlanListRequest::operator_name),
                      json::field("opuser_uuid", &PlanListRequest::operator_uuid),
                      json::field("index", &PlanListRequest::index),
                      json::field("count", &PlanListRequest::count),
                      json::field("id", &PlanListRequest::id),
                      json::field("rid", &PlanListRequest::order_number),
                      json::field("if_done", &PlanListRequest::done),
                      json::field("repairer", &PlanListRequest::repairer),
                      json::field("rs", &PlanListRequest::repair_state),
                      json::field("regional_head", &PlanListRequest::regional_head),
                      json::field("ms", &PlanListRequest::material_status),
                      json::field("sort_field", &PlanListRequest::sort_label),
                      json::field("location", &PlanListRequest::location),
                      json::field("pid", &PlanListRequest::product_id),
                      json::field("pname", &PlanListRequest::product_name),
                      json::field("station", &PlanListRequest::station),
                      json::field("bt", &PlanListRequest::from_date),
                      json::field("et", &PlanListRequest::to_date)};
  }
};

struct PlanListReply {
  json::List<plans::RepairPlan> data;  // null when the page is empty
  std::int32_t total = 0;
  static constexpr std::string_view kSchemaName = "get_zu_plan_resp";
  static constexpr auto json_fields() {
    return std::tuple{json::field("data", &PlanListReply::data), json::field("total", &PlanListReply::total)};
  }
};

struct LineApprovalRequest {
  std::string operator_name;
  std::string operator_uuid;
  std::int32_t id = 0;         // ID of the `processes` row
  std::string order_number;    // repair order number of the plan
  std::int32_t serial_id = 0;  // id of the line within the plan
  bool undo = false;           // take the approval back
  static constexpr std::string_view kSchemaName = "approval_provesses_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &LineApprovalRequest::operator_name),
                      json::field("opuser_uuid", &LineApprovalRequest::operator_uuid),
                      json::field("id", &LineApprovalRequest::id),
                      json::field("rid", &LineApprovalRequest::order_number),
                      json::field("serial_id", &LineApprovalRequest::serial_id),
                      json::field("undo", &LineApprovalRequest::undo)};
  }
};

}  // namespace zu::review
