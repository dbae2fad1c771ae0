#pragma once
// Requests and replies of the plan views and the review: the repair plan
// listing's request is also the request of the process listing and of the
// plan and process workbooks (and of the temporary work fee statement).
#include <cstdint>
#include <string>
#include <tuple>

#include "plans/records.hpp"
#include "base/json.hpp"

namespace zu::review {

struct get_zu_plan_req {
  std::string OpUser;
  std::string OpUserUuid;
  std::int32_t Index = 0;  // page number, from 1
  std::int32_t Count = 0;  // rows per page
  std::string Id;          // pattern on the plan's ID
  std::string Rid;         // pattern on repair_id
  bool If_done = false;    // finished (or approved) listing rather than open
  std::string Repairer;
  std::string Rs;
  std::string Regional_head;
  std::string Ms;
  std::string Sort_field;  // label of the sort column
  std::string Location;
  std::string Pid;
  std::string Pname;
  std::string Station;
  std::string Bt;  // range on acd, workbooks only
  std::string Et;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &get_zu_plan_req::OpUser),
                      json::field("opuser_uuid", &get_zu_plan_req::OpUserUuid),
                      json::field("index", &get_zu_plan_req::Index),
                      json::field("count", &get_zu_plan_req::Count),
                      json::field("id", &get_zu_plan_req::Id),
                      json::field("rid", &get_zu_plan_req::Rid),
                      json::field("if_done", &get_zu_plan_req::If_done),
                      json::field("repairer", &get_zu_plan_req::Repairer),
                      json::field("rs", &get_zu_plan_req::Rs),
                      json::field("regional_head", &get_zu_plan_req::Regional_head),
                      json::field("ms", &get_zu_plan_req::Ms),
                      json::field("sort_field", &get_zu_plan_req::Sort_field),
                      json::field("location", &get_zu_plan_req::Location),
                      json::field("pid", &get_zu_plan_req::Pid),
                      json::field("pname", &get_zu_plan_req::Pname),
                      json::field("station", &get_zu_plan_req::Station),
                      json::field("bt", &get_zu_plan_req::Bt),
                      json::field("et", &get_zu_plan_req::Et)};
  }
};

struct get_zu_plan_resp {
  json::List<plans::zu_plan> Data;  // null when the page is empty
  std::int32_t Total = 0;
  static constexpr auto json_fields() {
    return std::tuple{json::field("data", &get_zu_plan_resp::Data), json::field("total", &get_zu_plan_resp::Total)};
  }
};

struct approval_provesses_req {
  std::string OpUser;
  std::string OpUserUuid;
  std::int32_t Id = 0;         // ID of the `processes` row
  std::string Rid;             // repair order number of the plan
  std::int32_t Serial_id = 0;  // id of the line within the plan
  bool Undo = false;           // take the approval back
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &approval_provesses_req::OpUser),
                      json::field("opuser_uuid", &approval_provesses_req::OpUserUuid),
                      json::field("id", &approval_provesses_req::Id),
                      json::field("rid", &approval_provesses_req::Rid),
                      json::field("serial_id", &approval_provesses_req::Serial_id),
                      json::field("undo", &approval_provesses_req::Undo)};
  }
};

}  // namespace zu::review
