#pragma once
#include <cstdint>
#include <string>
#include <tuple>

#include "base/json.hpp"

namespace zu::session {

// One user account, a row of table `user`.
struct useInfo {
  std::int32_t Userid = 0;
  std::string Username;
  std::string Password;
  std::string RoleName;
  std::int32_t RoleId = 0;
  std::string Department;
  std::int32_t DepartmentId = 0;
  std::string State;
  std::string Location;
  static constexpr auto json_fields() {
    return std::tuple{json::field("userid", &useInfo::Userid),
                      json::field("username", &useInfo::Username),
                      json::field("password", &useInfo::Password),
                      json::field("rolename", &useInfo::RoleName),
                      json::field("roleid", &useInfo::RoleId),
                      json::field("department", &useInfo::Department),
                      json::field("departmentid", &useInfo::DepartmentId),
                      json::field("state", &useInfo::State),
                      json::field("location", &useInfo::Location)};
  }
};

struct LoginReq {
  std::string Username;
  std::string Password;
  static constexpr auto json_fields() {
    return std::tuple{json::field("username", &LoginReq::Username),
                      json::field("password", &LoginReq::Password)};
  }
};

struct LoginResp {
  std::int32_t Ret = 0;
  std::string Uuid;
  std::int32_t RoleId = 0;
  std::string Url;
  std::int32_t Did = 0;
  std::string Loc;
  static constexpr auto json_fields() {
    return std::tuple{json::field("r", &LoginResp::Ret),      json::field("uuid", &LoginResp::Uuid),
                      json::field("roleid", &LoginResp::RoleId), json::field("url", &LoginResp::Url),
                      json::field("did", &LoginResp::Did),    json::field("loc", &LoginResp::Loc)};
  }
};

struct LoginOutReq {
  std::string Username;
  static constexpr auto json_fields() {
    return std::tuple{json::field("username", &LoginOutReq::Username)};
  }
};

struct RefreshUserReq {
  std::string Uuid;
  std::string Username;
  static constexpr auto json_fields() {
    return std::tuple{json::field("uuid", &RefreshUserReq::Uuid),
                      json::field("username", &RefreshUserReq::Username)};
  }
};

}  // namespace zu::session

// ---- user administration and the navigation menu ---------------------------

namespace zu::session {

struct getUsersReq {
  std::string OpUser;
  std::string OpUserUuid;
  std::string Id;  // a user-name filter
  std::int32_t Index = 0;
  std::int32_t Count = 0;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &getUsersReq::OpUser),
                      json::field("opuser_uuid", &getUsersReq::OpUserUuid),
                      json::field("id", &getUsersReq::Id), json::field("index", &getUsersReq::Index),
                      json::field("count", &getUsersReq::Count)};
  }
};

struct GetUsersResp {
  json::List<useInfo> Data;
  std::int32_t Total = 0;
  static constexpr auto json_fields() {
    return std::tuple{json::field("data", &GetUsersResp::Data), json::field("total", &GetUsersResp::Total)};
  }
};

struct PostUserReq {
  std::string OpUser;
  std::string OpUserUuid;
  std::int32_t Id = 0;
  std::string Username;
  std::string Password;
  std::string Role;
  std::string Department;
  std::int32_t OperType = 0;
  std::string State;  // not used: every write stores an empty state
  std::string Location;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &PostUserReq::OpUser),
                      json::field("opuser_uuid", &PostUserReq::OpUserUuid),
                      json::field("id", &PostUserReq::Id),
                      json::field("username", &PostUserReq::Username),
                      json::field("password", &PostUserReq::Password),
                      json::field("role", &PostUserReq::Role),
                      json::field("department", &PostUserReq::Department),
                      json::field("oper_type", &PostUserReq::OperType),
                      json::field("state", &PostUserReq::State),
                      json::field("location", &PostUserReq::Location)};
  }
};

struct PostUserResp {
  std::int32_t Ret = 0;
  static constexpr auto json_fields() { return std::tuple{json::field("r", &PostUserResp::Ret)}; }
};

struct get_zu_username_req {
  std::string OpUser;
  std::string OpUserUuid;
  std::string Location;
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &get_zu_username_req::OpUser),
                      json::field("opuser_uuid", &get_zu_username_req::OpUserUuid),
                      json::field("location", &get_zu_username_req::Location)};
  }
};

struct get_zu_username_resp {
  json::List<std::string> Data;
  static constexpr auto json_fields() {
    return std::tuple{json::field("data", &get_zu_username_resp::Data)};
  }
};

// The menu request names its user directly, without operator fields.
struct GetMenuReq {
  std::string UserName;
  std::string Uuid;
  static constexpr auto json_fields() {
    return std::tuple{json::field("username", &GetMenuReq::UserName), json::field("uuid", &GetMenuReq::Uuid)};
  }
};

// A group's icon: two SVG path strings in a 1024-unit square, the outline
// and the inner detail.
struct Svg {
  std::string First;
  std::string Second;
  static constexpr auto json_fields() {
    return std::tuple{json::field("first", &Svg::First), json::field("second", &Svg::Second)};
  }
};

struct menuItem {
  std::string Title;
  std::string Index;  // the front-end route
  std::string Key;    // equal to Index
  static constexpr auto json_fields() {
    return std::tuple{json::field("title", &menuItem::Title), json::field("index", &menuItem::Index),
                      json::field("key", &menuItem::Key)};
  }
};

struct GetMenuRespData {
  std::string Title;
  std::string Class;  // always empty
  Svg SvgData;
  std::string Index;
  std::string Key;  // equal to Index
  json::List<menuItem> Items;
  static constexpr auto json_fields() {
    return std::tuple{json::field("title", &GetMenuRespData::Title),
                      json::field("classname", &GetMenuRespData::Class),
                      json::field("svg", &GetMenuRespData::SvgData),
                      json::field("index", &GetMenuRespData::Index),
                      json::field("key", &GetMenuRespData::Key),
                      json::field("items", &GetMenuRespData::Items)};
  }
};

struct GetMenuResp {
  json::List<GetMenuRespData> MenuData;
  static constexpr auto json_fields() { return std::tuple{json::field("data", &GetMenuResp::MenuData)}; }
};

}  // namespace zu::session
