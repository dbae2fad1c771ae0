#include "session/menu.hpp"

#include "session/menu_icons.hpp"
#include "session/registry.hpp"
#include "session/roles.hpp"
#include "session/users.hpp"

namespace zu::session {

namespace {

constexpr handler::HandlerSpec kGetMenu{.log_name = "getMenu", .check = handler::Check::None};


menuItem item(std::string title, std::string route) { return menuItem{std::move(title), route, route}; }

GetMenuRespData group(std::string title, std::string index, std::string_view first, std::string_view second) {
  GetMenuRespData data;
  data.Title = std::move(title);
  data.SvgData = Svg{std::string(first), std::string(second)};
  data.Index = index;
  data.Key = std::move(index);
  data.Items.emplace();
  return data;
}

GetMenuRespData planning_group(bool reviews_plans) {
  GetMenuRespData data = group("计划管理", "2", icons::kPlanningFirst, icons::kPlanningSecond);
  data.Items->push_back(item("维保计划", "/scb"));
  if (reviews_plans) data.Items->push_back(item("维保审核", "/mr"));
  data.Items->push_back(item("临时工作", "/tw"));
  return data;
}

GetMenuRespData user_group() {
  GetMenuRespData data = group("用户管理", "1", icons::kUsersFirst, icons::kUsersSecond);
  data.Items->push_back(item("用户信息", "/user"));
  return data;
}

GetMenuRespData data_group() {
  GetMenuRespData data = group("数据管理", "3", icons::kDataFirst, icons::kDataSecond);
  data.Items->push_back(item("工序工时", "/pf"));
  data.Items->push_back(item("维修状态", "/rsm"));
  return data;
}

GetMenuResp get_menu(const handler::Call& call, const GetMenuReq& request) {
  if (!sessions().is_online(request.UserName, request.Uuid)) return GetMenuResp{};
  useInfo user;
  if (getUserInfo(call.db(), request.UserName, user)) return GetMenuResp{};
  return build_menu(user.RoleId, request.UserName);
}

}  // namespace

GetMenuResp build_menu(std::int32_t role_id, const std::string& username) {
  const bool administrator = role_id == kAdministratorRole;
  GetMenuResp menu;
  menu.MenuData.emplace();
  menu.MenuData->push_back(planning_group(administrator || username == kBuiltInReviewer));
  if (administrator) {
    menu.MenuData->push_back(user_group());
    menu.MenuData->push_back(data_group());
  }
  return menu;
}

http::Response getMenu(const handler::Call& call) { return handler::run_json_handler(kGetMenu, call, get_menu); }

}  // namespace zu::session
