#pragma once
// Records of the reference data: products (table `sap`), the standard process
// catalogue (table `process`) and the repair states (table `rs`).
#include <cstdint>
#include <string>
#include <tuple>

#include "base/json.hpp"

namespace zu::reference {

// ---- products -------------------------------------------------------------------

struct p_sap {
  std::int32_t ID = 0;
  std::string P_id;
  std::string P_name;
  static constexpr auto json_fields() {
    return std::tuple{json::field("id", &p_sap::ID), json::field("p_id", &p_sap::P_id),
                      json::field("p_name", &p_sap::P_name)};
  }
};

struct get_p_Req {
  std::string OpUser;
  std::string OpUserUuid;
  std::string P_id;
  std::string P_name;
  std::int32_t Index = 0;
  std::int32_t Count = 0;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &get_p_Req::OpUser), json::field("opuser_uuid", &get_p_Req::OpUserUuid),
                      json::field("p_id", &get_p_Req::P_id),     json::field("p_name", &get_p_Req::P_name),
                      json::field("index", &get_p_Req::Index),   json::field("count", &get_p_Req::Count)};
  }
};

struct get_p_Resp {
  json::List<p_sap> Data;
  std::int32_t Total = 0;
  static constexpr auto json_fields() {
    return std::tuple{json::field("data", &get_p_Resp::Data), json::field("total", &get_p_Resp::Total)};
  }
};

struct post_p_req {
  std::string OpUser;
  std::string OpUserUuid;
  std::int32_t ID = 0;
  std::string P_id;
  std::string P_name;
  std::int32_t Oper_type = 0;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &post_p_req::OpUser),
                      json::field("opuser_uuid", &post_p_req::OpUserUuid),
                      json::field("id", &post_p_req::ID),
                      json::field("p_id", &post_p_req::P_id),
                      json::field("p_name", &post_p_req::P_name),
                      json::field("oper_type", &post_p_req::Oper_type)};
  }
};

struct del_p_req {
  std::string OpUser;
  std::string OpUserUuid;
  json::List<p_sap> Ids;  // only `id` is used
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &del_p_req::OpUser), json::field("opuser_uuid", &del_p_req::OpUserUuid),
                      json::field("ids", &del_p_req::Ids)};
  }
};

struct import_p_Req {
  std::string OpUser;
  std::string OpUserUuid;
  json::List<p_sap> Data;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &import_p_Req::OpUser),
                      json::field("opuser_uuid", &import_p_Req::OpUserUuid),
                      json::field("data", &import_p_Req::Data)};
  }
};

// The replies that carry only a result code, shared by products and processes.
struct post_p_resp {
  std::int32_t Ret = 0;
  static constexpr auto json_fields() { return std::tuple{json::field("r", &post_p_resp::Ret)}; }
};

struct del_p_resp {
  std::int32_t Ret = 0;
  static constexpr auto json_fields() { return std::tuple{json::field("r", &del_p_resp::Ret)}; }
};

struct import_p_resp {
  std::int32_t Ret = 0;
  static constexpr auto json_fields() { return std::tuple{json::field("r", &import_p_resp::Ret)}; }
};

// ---- standard processes ------------------------------------------------------------

struct process_info {
  std::int32_t ID = 0;
  std::string P_id;
  std::string P_name;
  std::string Process_name;
  std::string Process_t;  // standard hours, kept as text
  static constexpr auto json_fields() {
    return std::tuple{json::field("id", &process_info::ID), json::field("p_id", &process_info::P_id),
                      json::field("p_name", &process_info::P_name),
                      json::field("process_name", &process_info::Process_name),
                      json::field("process_t", &process_info::Process_t)};
  }
};

struct get_process_req {
  std::string OpUser;
  std::string OpUserUuid;
  std::string P_id;
  std::string P_name;
  std::string Process_name;
  std::int32_t Index = 0;
  std::int32_t Count = 0;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &get_process_req::OpUser),
                      json::field("opuser_uuid", &get_process_req::OpUserUuid),
                      json::field("p_id", &get_process_req::P_id),
                      json::field("p_name", &get_process_req::P_name),
                      json::field("process_name", &get_process_req::Process_name),
                      json::field("index", &get_process_req::Index),
                      json::field("count", &get_process_req::Count)};
  }
};

struct get_process_resp {
  json::List<process_info> Data;
  std::int32_t Total = 0;
  static constexpr auto json_fields() {
    return std::tuple{json::field("data", &get_process_resp::Data), json::field("total", &get_process_resp::Total)};
  }
};

struct import_process_req {
  std::string OpUser;
  std::string OpUserUuid;
  json::List<process_info> Data;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &import_process_req::OpUser),
                      json::field("opuser_uuid", &import_process_req::OpUserUuid),
                      json::field("data", &import_process_req::Data)};
  }
};

struct update_process_req {
  std::string OpUser;
  std::string OpUserUuid;
  process_info Data;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &update_process_req::OpUser),
                      json::field("opuser_uuid", &update_process_req::OpUserUuid),
                      json::field("data", &update_process_req::Data)};
  }
};

struct del_process_req {
  std::string OpUser;
  std::string OpUserUuid;
  json::List<process_info> Ids;  // only `id` is used
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &del_process_req::OpUser),
                      json::field("opuser_uuid", &del_process_req::OpUserUuid),
                      json::field("ids", &del_process_req::Ids)};
  }
};

struct get_p_process_options_req {
  std::string OpUser;
  std::string OpUserUuid;
  std::string Pid;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &get_p_process_options_req::OpUser),
                      json::field("opuser_uuid", &get_p_process_options_req::OpUserUuid),
                      json::field("pid", &get_p_process_options_req::Pid)};
  }
};

struct get_p_process_options_resp {
  json::List<process_info> Data;
  static constexpr auto json_fields() {
    return std::tuple{json::field("data", &get_p_process_options_resp::Data)};
  }
};

struct get_p_id_options_req {
  std::string OpUser;
  std::string OpUserUuid;
  std::string P_like_id;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &get_p_id_options_req::OpUser),
                      json::field("opuser_uuid", &get_p_id_options_req::OpUserUuid),
                      json::field("p_like_id", &get_p_id_options_req::P_like_id)};
  }
};

struct get_p_id_options_resp {
  json::List<std::string> Data;
  static constexpr auto json_fields() { return std::tuple{json::field("data", &get_p_id_options_resp::Data)}; }
};

struct get_p_name_req {
  std::string OpUser;
  std::string OpUserUuid;
  std::string P_id;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &get_p_name_req::OpUser),
                      json::field("opuser_uuid", &get_p_name_req::OpUserUuid),
                      json::field("p_id", &get_p_name_req::P_id)};
  }
};

struct get_p_name_resp {
  std::string P_name;
  static constexpr auto json_fields() { return std::tuple{json::field("p_name", &get_p_name_resp::P_name)}; }
};

// ---- repair states -------------------------------------------------------------------

struct Repair_state {
  std::int32_t ID = 0;
  std::string Rs;
  static constexpr auto json_fields() {
    return std::tuple{json::field("id", &Repair_state::ID), json::field("rs", &Repair_state::Rs)};
  }
};

struct get_rs_req {
  std::string OpUser;
  std::string OpUserUuid;
  std::string State;  // a filter on the state's text
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &get_rs_req::OpUser), json::field("opuser_uuid", &get_rs_req::OpUserUuid),
                      json::field("state", &get_rs_req::State)};
  }
};

struct get_rs_resp {
  json::List<Repair_state> Data;
  static constexpr auto json_fields() { return std::tuple{json::field("data", &get_rs_resp::Data)}; }
};

struct post_rs_req {
  std::string OpUser;
  std::string OpUserUuid;
  std::int32_t ID = 0;
  std::string Rs;
  std::int32_t Oper_type = 0;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &post_rs_req::OpUser),
                      json::field("opuser_uuid", &post_rs_req::OpUserUuid), json::field("id", &post_rs_req::ID),
                      json::field("rs", &post_rs_req::Rs), json::field("oper_type", &post_rs_req::Oper_type)};
  }
};

}  // namespace zu::reference
