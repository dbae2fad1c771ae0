#pragma once
// The repair plan requests of the route table.
#include "server/handler.hpp"

namespace zu::plans {

server::Response import_zu_plan(const server::Call& call);      // /u_zu/import_zu_plan
server::Response remove_zu_plan(const server::Call& call);      // /u_zu/remove_zu_plan
server::Response update_zu_plan_ex(const server::Call& call);   // /u_zu/update_zu_plan_ex, the edit
server::Response update_zu_plan_ex1(const server::Call& call);  // /u_zu/update_zu_plan_ex1, the approval
server::Response cal_completion_date(const server::Call& call); // /u_zu/cal_completion_date

}  // namespace zu::plans
