#pragma once
// The temporary work requests of the route table.
#include "server/handler.hpp"

namespace zu::tempwork {

server::Response import_zu_temp_plan(const server::Call& call);       // /u_zu/import_zu_temp_plan
server::Response get_zu_temp_plan(const server::Call& call);          // /u_zu/get_zu_temp_plan, open or done work
server::Response get_zu_temp_plan_fin(const server::Call& call);      // /u_zu/get_zu_temp_plan_fin, done work by review state
server::Response update_zu_temp_plan(const server::Call& call);       // /u_zu/update_zu_temp_plan, the workers' edit
server::Response update_zu_temp_ex(const server::Call& call);         // /u_zu/update_zu_temp_ex, the approval
server::Response remove_zu_temp_plan(const server::Call& call);       // /u_zu/remove_zu_temp_plan
server::Response export_zu_temp_plan(const server::Call& call);       // /u_zu/export_zu_temp_plan, the task list
server::Response export_zu_plan_processes(const server::Call& call);  // /u_zu/export_zu_plan_processes, the fees

}  // namespace zu::tempwork
