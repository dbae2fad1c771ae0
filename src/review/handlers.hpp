#pragma once
// Handlers of the plan views and the review.
#include "handler/handler.hpp"

namespace zu::review {

// /u_zu/get_zu_plan: a page of open or finished repair plans.
http::Response get_zu_plan(const handler::Call& call);
// /u_zu/get_processes: a page of the own team's finished plans, approved or not.
http::Response get_processes(const handler::Call& call);
// /u_zu/approval_provesses: approves one process line, or takes it back.
http::Response approval_provesses(const handler::Call& call);
// /u_zu/export_processes: the process fee workbook.
http::Response export_processes(const handler::Call& call);
// /u_zu/export_plan_process: the process line workbook.
http::Response export_plan_process(const handler::Call& call);

}  // namespace zu::review
