/*
 * Builds the navigation menu for a logged-in user. getMenu passes get_menu to the JSON handler.
 * get_menu returns an empty reply unless the session is online with the request's uuid and the
 * account reads, and otherwise hands the stored role to build_menu. build_menu always puts
 * planning first and adds the user and data groups only for the administrator role. So a role 2
 * user who is not the reviewer gets one group with /scb and /tw, and an administrator gets three
 * groups.
 */
#include "session/menu.hpp"

#include "session/menu_icons.hpp"
#include "session/registry.hpp"
#include "session/roles.hpp"
#include "session/users.hpp"

namespace zu::session {

namespace {

constexpr handler::HandlerSpec kGetMenu{.log_name = "getMenu", .check = handler::Check::None};

MenuEntry item(std::string title, std::string route) { return MenuEntry{std::move(title), route, route}; }

// index is copied into data.index before it is moved into data.key; the other order would leave
// index empty. items is emplaced so the callers can push_back through items->.
MenuGroup group(std::string title, std::string index, std::string_view first, std::string_view second) {
  MenuGroup data;
  data.title = std::move(title);
  data.icon = MenuIcon{std::string(first), std::string(second)};
  data.index = index;
  data.key = std::move(index);
  data.items.emplace();
  return data;
}

MenuGroup planning_group(bool reviews_plans) {
  MenuGroup data = group("计划管理", "2", icons::kPlanningFirst, icons::kPlanningSecond);
  data.items->push_back(item("维保计划", "/scb"));
  if (reviews_plans) data.items->push_back(item("维保审核", "/mr"));
  data.items->push_back(item("临时工作", "/tw"));
  return data;
}

MenuGroup user_group() {
  MenuGroup data = group("用户管理", "1", icons::kUsersFirst, icons::kUsersSecond);
  data.items->push_back(item("用户信息", "/user"));
  return data;
}

MenuGroup data_group() {
  MenuGroup data = group("数据管理", "3", icons::kDataFirst, icons::kDataSecond);
  data.items->push_back(item("工序工时", "/pf"));
  data.items->push_back(item("维修状态", "/rsm"));
  return data;
}

MenuReply get_menu(const handler::Call& call, const MenuRequest& request) {
  if (!sessions().is_online(request.username, request.uuid)) return MenuReply{};
  UserAccount user;
  // A true result from read_user ends with the same empty reply as an offline session.
  if (read_user(call.db(), request.username, user)) return MenuReply{};
  return build_menu(user.role_id, request.username);
}

}  // namespace

MenuReply build_menu(std::int32_t role_id, const std::string& username) {
  const bool administrator = role_id == kAdministratorRole;
  MenuReply menu;
  menu.groups.emplace();
  menu.groups->push_back(planning_group(administrator || username == kBuiltInReviewer));
  if (administrator) {
    menu.groups->push_back(user_group());
    menu.groups->push_back(data_group());
  }
  return menu;
}

http::Response getMenu(const handler::Call& call) { return handler::run_json_handler(kGetMenu, call, get_menu); }

}  // namespace zu::session
