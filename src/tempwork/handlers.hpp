#pragma once
// The temporary work requests of the route table.
#include "handler/handler.hpp"

namespace zu::tempwork {

http::Response import_zu_temp_plan(const handler::Call& call);  // /u_zu/import_zu_temp_plan
http::Response get_zu_temp_plan(const handler::Call& call);     // /u_zu/get_zu_temp_plan, open or done work
http::Response get_zu_temp_plan_fin(
    const handler::Call& call);                                 // /u_zu/get_zu_temp_plan_fin, done work by review state
http::Response update_zu_temp_plan(const handler::Call& call);  // /u_zu/update_zu_temp_plan, the workers' edit
http::Response update_zu_temp_ex(const handler::Call& call);    // /u_zu/update_zu_temp_ex, the approval
http::Response remove_zu_temp_plan(const handler::Call& call);  // /u_zu/remove_zu_temp_plan
http::Response export_zu_temp_plan(const handler::Call& call);  // /u_zu/export_zu_temp_plan, the task list
http::Response export_zu_plan_processes(const handler::Call& call);  // /u_zu/export_zu_plan_processes, the fees

}  // namespace zu::tempwork
