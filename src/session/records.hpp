/*
 * Wire records for login, session, user administration and menu requests and replies. Each struct
 * pairs its members with JSON names through json_fields, a tuple of json::field(name, member
 * pointer), and names its schema in kSchemaName. Wire names often differ from member names (result
 * is "r", operator_name is "opuser"), so renaming a member never changes the JSON, but editing a
 * field's string does. Numeric fields start at zero and strings start empty, which is what a
 * default-constructed reply carries.
 */
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.hpp"

namespace zu::session {

// One user account, a row of table `user`.
struct UserAccount {
  // Serialized as "userid"; the row's [ID] column in the user-table statements.
  std::int32_t user_id = 0;
  std::string username;
  // The stored value, either an argon2id hash or a legacy plain text, and it is listed in
  // json_fields like every other member.
  std::string password;
  std::string role_name;
  // Compared with kAdministratorRole (1) by build_menu, so a 1 here gives the two administration
  // groups.
  std::int32_t role_id = 0;
  std::string department;
  std::int32_t department_id = 0;
  std::string state;
  std::string location;
  static constexpr std::string_view kSchemaName = "useInfo";
  static constexpr auto json_fields() {
    // A field missing from this tuple is not part of the JSON at all, whatever the struct holds.
    return std::tuple{json::field("userid", &UserAccount::user_id),
                      json::field("username", &UserAccount::username),
                      json::field("password", &UserAccount::password),
                      json::field("rolename", &UserAccount::role_name),
                      json::field("roleid", &UserAccount::role_id),
                      json::field("department", &UserAccount::department),
                      json::field("departmentid", &UserAccount::department_id),
                      json::field("state", &UserAccount::state),
                      json::field("location", &UserAccount::location)};
  }
};

// An account as the audit trail keeps it: never the password (its hash
// neither), only whether the change set one.
struct AuditedAccount {
  // Mirrors UserAccount without password, so no serialized audit entry can carry it.
  std::int32_t user_id = 0;
  std::string username;
  std::string role_name;
  std::int32_t role_id = 0;
  std::string department;
  std::int32_t department_id = 0;
  std::string state;
  std::string location;
  // The only field not taken from a user row; it stands in for the password in the audit trail.
  bool password_changed = false;
  static constexpr std::string_view kSchemaName = "AuditedAccount";
  static constexpr auto json_fields() {
    return std::tuple{json::field("userid", &AuditedAccount::user_id),
                      json::field("username", &AuditedAccount::username),
                      json::field("rolename", &AuditedAccount::role_name),
                      json::field("roleid", &AuditedAccount::role_id),
                      json::field("department", &AuditedAccount::department),
                      json::field("departmentid", &AuditedAccount::department_id),
                      json::field("state", &AuditedAccount::state),
                      json::field("location", &AuditedAccount::location),
                      json::field("password_changed", &AuditedAccount::password_changed)};
  }
};

// password is whatever text the client sent, checked against the stored value rather than stored.
struct LoginRequest {
  std::string username;
  std::string password;
  static constexpr std::string_view kSchemaName = "LoginReq";
  static constexpr auto json_fields() {
    return std::tuple{json::field("username", &LoginRequest::username),
                      json::field("password", &LoginRequest::password)};
  }
};

// result travels as "r", department_id as "did" and location as "loc"; all start at zero or empty.
struct LoginReply {
  std::int32_t result = 0;
  // The identifier later requests must repeat: get_menu answers only when MenuRequest.uuid equals
  // it through is_online.
  std::string uuid;
  std::int32_t role_id = 0;
  std::string url;
  std::int32_t department_id = 0;
  std::string location;
  static constexpr std::string_view kSchemaName = "LoginResp";
  static constexpr auto json_fields() {
    return std::tuple{json::field("r", &LoginReply::result),          json::field("uuid", &LoginReply::uuid),
                      json::field("roleid", &LoginReply::role_id),    json::field("url", &LoginReply::url),
                      json::field("did", &LoginReply::department_id), json::field("loc", &LoginReply::location)};
  }
};

// Names only the user, with no uuid beside it.
struct LogoutRequest {
  std::string username;
  static constexpr std::string_view kSchemaName = "LoginOutReq";
  static constexpr auto json_fields() { return std::tuple{json::field("username", &LogoutRequest::username)}; }
};

// Both fields feed SessionStore::refresh, which changes nothing when uuid differs from the
// recorded one or the session has expired.
struct RefreshRequest {
  std::string uuid;
  std::string username;
  static constexpr std::string_view kSchemaName = "RefreshUserReq";
  static constexpr auto json_fields() {
    return std::tuple{json::field("uuid", &RefreshRequest::uuid), json::field("username", &RefreshRequest::username)};
  }
};

}  // namespace zu::session

// ---- user administration and the navigation menu ---------------------------

namespace zu::session {

// operator_name and operator_uuid are the username and uuid pair that the session store's online
// checks take.
struct UserListRequest {
  std::string operator_name;
  std::string operator_uuid;
  std::string id;  // a user-name filter
  // Sent as "index" and "count", both zero when the client omits them.
  std::int32_t index = 0;
  std::int32_t count = 0;
  static constexpr std::string_view kSchemaName = "getUsersReq";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &UserListRequest::operator_name),
                      json::field("opuser_uuid", &UserListRequest::operator_uuid),
                      json::field("id", &UserListRequest::id), json::field("index", &UserListRequest::index),
                      json::field("count", &UserListRequest::count)};
  }
};

struct UserListReply {
  json::List<UserAccount> data;
  // A separate count from data, so it need not equal the list's length.
  std::int32_t total = 0;
  static constexpr std::string_view kSchemaName = "GetUsersResp";
  static constexpr auto json_fields() {
    return std::tuple{json::field("data", &UserListReply::data), json::field("total", &UserListReply::total)};
  }
};

// Here id is an integer, unlike the string id of UserListRequest; operation travels as
// "oper_type".
struct UserWriteRequest {
  std::string operator_name;
  std::string operator_uuid;
  std::int32_t id = 0;
  std::string username;
  // An empty password selects kUpdateUserKeepingPassword, which leaves the stored hash alone.
  std::string password;
  std::string role;
  std::string department;
  std::int32_t operation = 0;
  std::string state;  // not used: every write stores an empty state
  std::string location;
  static constexpr std::string_view kSchemaName = "PostUserReq";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &UserWriteRequest::operator_name),
                      json::field("opuser_uuid", &UserWriteRequest::operator_uuid),
                      json::field("id", &UserWriteRequest::id),
                      json::field("username", &UserWriteRequest::username),
                      json::field("password", &UserWriteRequest::password),
                      json::field("role", &UserWriteRequest::role),
                      json::field("department", &UserWriteRequest::department),
                      json::field("oper_type", &UserWriteRequest::operation),
                      json::field("state", &UserWriteRequest::state),
                      json::field("location", &UserWriteRequest::location)};
  }
};

struct UserWriteReply {
  std::int32_t result = 0;
  static constexpr std::string_view kSchemaName = "PostUserResp";
  static constexpr auto json_fields() { return std::tuple{json::field("r", &UserWriteReply::result)}; }
};

struct StaffNamesRequest {
  std::string operator_name;
  std::string operator_uuid;
  std::string location;
  static constexpr std::string_view kSchemaName = "get_zu_username_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &StaffNamesRequest::operator_name),
                      json::field("opuser_uuid", &StaffNamesRequest::operator_uuid),
                      json::field("location", &StaffNamesRequest::location)};
  }
};

// Only names, as plain strings under "data".
struct StaffNamesReply {
  json::List<std::string> data;
  static constexpr std::string_view kSchemaName = "get_zu_username_resp";
  static constexpr auto json_fields() { return std::tuple{json::field("data", &StaffNamesReply::data)}; }
};

// The menu request names its user directly, without operator fields.
struct MenuRequest {
  std::string username;
  std::string uuid;
  static constexpr std::string_view kSchemaName = "GetMenuReq";
  static constexpr auto json_fields() {
    return std::tuple{json::field("username", &MenuRequest::username), json::field("uuid", &MenuRequest::uuid)};
  }
};

// A group's icon: two SVG path strings in a 1024-unit square, the outline
// and the inner detail.
struct MenuIcon {
  // Sent as "first" and "second"; group() fills them from the two icon path constants of
  // menu_icons.hpp.
  std::string outline;
  std::string detail;
  static constexpr std::string_view kSchemaName = "Svg";
  static constexpr auto json_fields() {
    return std::tuple{json::field("first", &MenuIcon::outline), json::field("second", &MenuIcon::detail)};
  }
};

struct MenuEntry {
  std::string title;
  std::string index;  // the front-end route
  std::string key;    // equal to Index
  static constexpr std::string_view kSchemaName = "menuItem";
  static constexpr auto json_fields() {
    return std::tuple{json::field("title", &MenuEntry::title), json::field("index", &MenuEntry::index),
                      json::field("key", &MenuEntry::key)};
  }
};

// Its icon goes out under "svg". index and key are set from the same string by group(), for
// example "2" for planning.
struct MenuGroup {
  std::string title;
  std::string class_name;  // always empty
  MenuIcon icon;
  std::string index;
  std::string key;  // equal to Index
  // group() emplaces this list before items are added, so a group with no entries would still send
  // a list.
  json::List<MenuEntry> items;
  static constexpr std::string_view kSchemaName = "GetMenuRespData";
  static constexpr auto json_fields() {
    return std::tuple{json::field("title", &MenuGroup::title), json::field("classname", &MenuGroup::class_name),
                      json::field("svg", &MenuGroup::icon),    json::field("index", &MenuGroup::index),
                      json::field("key", &MenuGroup::key),     json::field("items", &MenuGroup::items)};
  }
};

struct MenuReply {
  // Sent as "data". get_menu returns a default MenuReply whose groups were never emplaced when the
  // session check or the account read fails; build_menu always emplaces it.
  json::List<MenuGroup> groups;
  static constexpr std::string_view kSchemaName = "GetMenuResp";
  static constexpr auto json_fields() { return std::tuple{json::field("data", &MenuReply::groups)}; }
};

}  // namespace zu::session
