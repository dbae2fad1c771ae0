/*
 * Maps a request's exact path, with its query string cut off, to a handler through a fixed table
 * of Route entries, and answers any other path with a plain-text 404. The table's order is what
 * route_index reports, so RequestMetrics keys its series on it, and unknown paths share the index
 * just past the end. One lookup map, built once from the table, serves dispatch, never_blocks,
 * route_index and body_class. Each of them falls back to a fixed answer for a path with no route.
 */
#include "app/routes.hpp"

#include "base/console.hpp"

#include <string>
#include <unordered_map>

#include "audit/handlers.hpp"
#include "exports/download.hpp"
#include "figures/handlers.hpp"
#include "handler/replies.hpp"
#include "notify/handlers.hpp"
#include "plans/handlers.hpp"
#include "reference/handlers.hpp"
#include "review/handlers.hpp"
#include "review/plan_workbook.hpp"
#include "session/login_handlers.hpp"
#include "session/menu.hpp"
#include "session/user_handlers.hpp"
#include "tempwork/handlers.hpp"

namespace zu::app {

namespace {

// /test: a liveness probe that needs neither body nor session.
http::Response test(const handler::Call&) {
  http::Response response;
  // Lets a page from any origin call this probe and send a Content-Type header.
  response.headers = {{"Access-Control-Allow-Origin", "*"}, {"Access-Control-Allow-Headers", "Content-Type"}};
  response.content_type = "application/json";
  response.body = "3";
  print_line_soon("recv test req");
  return response;
}

// The imports and the deletions of many rows carry batches, the plan and task
// edits one whole record with its lines; everything else a few fields.
constexpr Route kRoutes[] = {
    {"/test", test, true},
    {"/u_zu/login", session::Login},
    {"/u_zu/loginOut", session::LoginOut, true},
    {"/u_zu/refreshUser", session::refreshUser, true},
    {"/u_zu/getMenu", session::getMenu},
    {"/u_zu/getUsers", session::getUsers},
    {"/u_zu/postUser", session::postUser},
    {"/u_zu/get_p", reference::get_p},
    {"/u_zu/post_p", reference::post_p},
    {"/u_zu/del_p", reference::del_p, false, http::BodyClass::Batch},
    {"/u_zu/import_p", reference::import_p, false, http::BodyClass::Batch},
    {"/u_zu/export_sap", reference::export_sap},
    {"/u_zu/download_file", exports::download_file},
    {"/u_zu/get_process", reference::get_process},
    {"/u_zu/import_process", reference::import_process, false, http::BodyClass::Batch},
    {"/u_zu/update_process", reference::update_process, false, http::BodyClass::Record},
    {"/u_zu/del_process", reference::del_process, false, http::BodyClass::Batch},
    {"/u_zu/import_zu_plan", plans::import_zu_plan, false, http::BodyClass::Batch},
    {"/u_zu/get_zu_plan", review::get_zu_plan},
    {"/u_zu/update_zu_plan_ex", plans::update_zu_plan_ex, false, http::BodyClass::Record},
    {"/u_zu/update_zu_plan_ex1", plans::update_zu_plan_ex1, false, http::BodyClass::Record},
    {"/u_zu/remove_zu_plan", plans::remove_zu_plan},
    {"/u_zu/export_zu_plan", review::export_zu_plan},
    {"/u_zu/get_p_id_options", reference::get_p_id_options},
    {"/u_zu/get_p_name", reference::get_p_name},
    {"/u_zu/get_zu_username", session::get_zu_username},
    {"/u_zu/cal_completion_date", plans::cal_completion_date},
    {"/u_zu/get_rs", reference::get_rs},
    {"/u_zu/postRs", reference::post_rs},
    {"/u_zu/get_p_process_options", reference::get_p_process_options},
    {"/u_zu/export_plan_process", review::export_plan_process},
    {"/u_zu/get_processes", review::get_processes},
    {"/u_zu/export_processes", review::export_processes},
    {"/u_zu/approval_provesses", review::approval_provesses},
    {"/u_zu/export_base_processes", reference::export_base_processes},
    {"/u_zu/import_zu_temp_plan", tempwork::import_zu_temp_plan, false, http::BodyClass::Batch},
    {"/u_zu/get_zu_temp_plan", tempwork::get_zu_temp_plan},
    {"/u_zu/update_zu_temp_plan", tempwork::update_zu_temp_plan, false, http::BodyClass::Record},
    {"/u_zu/remove_zu_temp_plan", tempwork::remove_zu_temp_plan},
    {"/u_zu/export_zu_temp_plan", tempwork::export_zu_temp_plan},
    {"/u_zu/get_zu_temp_plan_fin", tempwork::get_zu_temp_plan_fin},
    {"/u_zu/update_zu_temp_ex", tempwork::update_zu_temp_ex, false, http::BodyClass::Record},
    {"/u_zu/export_zu_plan_processes", tempwork::export_zu_plan_processes},
    // Added to the front-end's 43: the audit trail, for administrators.
    {"/u_zu/get_audit", audit::get_audit},
    {"/u_zu/export_audit", audit::export_audit},
    // And the maintenance figures, for the people who lead the work.
    {"/u_zu/get_kpi", figures::get_kpi},
    {"/u_zu/export_kpi", figures::export_kpi},
    // And the warning notices' subscriptions and delivery log, for administrators.
    {"/u_zu/get_subscriptions", notify::get_subscriptions},
    {"/u_zu/post_subscription", notify::post_subscription},
    {"/u_zu/get_notifications", notify::get_notifications},
    {"/u_zu/test_notification", notify::test_notification},
};
// Pins the table's size, so adding or removing a route without updating this count fails to
// compile.
static_assert(std::size(kRoutes) == 51);

http::Response not_found() {
  http::Response response;
  response.status = 404;
  response.content_type = http::kDefaultContentType;
  // The standard nosniff header tells browsers not to guess a type other than the plain text
  // declared.
  response.headers = {{"X-Content-Type-Options", "nosniff"}};
  response.body = "404 page not found\n";
  return response;
}

}  // namespace

// A target with no '?' comes back whole, because find yields npos and substr(0, npos) takes
// everything; "/u_zu/get_p?x=1" gives "/u_zu/get_p".
std::string_view path_of(std::string_view target) { return target.substr(0, target.find('?')); }

std::span<const Route> route_table() { return kRoutes; }

static const Route* find_route(std::string_view target) {
  // Built on the first call; a function-local static is initialized once even when several threads
  // call at the same time. Its keys are views of the table's string literals, which last for the
  // whole program, and emplace keeps the first of any repeated path.
  static const auto by_path = [] {
    std::unordered_map<std::string_view, const Route*> map;
    for (const Route& route : kRoutes) map.emplace(route.path, &route);
    return map;
  }();
  // Matching is exact and on the path only, so a trailing slash or a different letter case finds
  // nothing.
  const auto found = by_path.find(path_of(target));
  return found == by_path.end() ? nullptr : found->second;
}

http::Response dispatch(const handler::Services& services, const http::Request& request) {
  const Route* route = find_route(request.target);
  // An unknown path gets its 404 before handler::start_call runs, so nothing else is done for it.
  if (!route) return not_found();
  return route->handle(handler::start_call(services, request));
}

bool never_blocks(const http::Request& request) {
  const Route* route = find_route(request.target);
  // An unknown path counts as never blocking, because its answer is the fixed 404.
  return !route || route->never_blocks;
}

std::size_t route_index(std::string_view target) {
  const Route* route = find_route(target);
  // Pointer difference gives the entry's position in kRoutes: "/test" gives 0, and any unknown
  // path gives 51, the slot RequestMetrics reserves for "other".
  return route ? static_cast<std::size_t>(route - kRoutes) : std::size(kRoutes);
}

http::BodyClass body_class(std::string_view target) {
  const Route* route = find_route(target);
  return route ? route->body : http::BodyClass::Small;
}

}  // namespace zu::app
