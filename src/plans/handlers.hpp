#pragma once
// The repair plan requests of the route table.
#include "handler/handler.hpp"

namespace zu::plans {

http::Response import_zu_plan(const handler::Call& call);       // /u_zu/import_zu_plan
http::Response remove_zu_plan(const handler::Call& call);       // /u_zu/remove_zu_plan
http::Response update_zu_plan_ex(const handler::Call& call);    // /u_zu/update_zu_plan_ex, the edit
http::Response update_zu_plan_ex1(const handler::Call& call);   // /u_zu/update_zu_plan_ex1, the approval
http::Response cal_completion_date(const handler::Call& call);  // /u_zu/cal_completion_date

}  // namespace zu::plans
