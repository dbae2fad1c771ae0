#pragma once
#include <cstdint>
#include <string>
#include <tuple>

#include "server/json.hpp"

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
