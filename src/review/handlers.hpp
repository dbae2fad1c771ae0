#pragma once
// Handlers of the plan views and the review.
#include "server/handler.hpp"

namespace zu::review {

// /u_zu/get_zu_plan: a page of open or finished repair plans.
server::Response get_zu_plan(const server::Call& call);
// /u_zu/get_processes: a page of the own team's finished plans, approved or not.
server::Response get_processes(const server::Call& call);
// /u_zu/approval_provesses: approves one process line, or takes it back.
server::Response approval_provesses(const server::Call& call);
// /u_zu/export_processes: the process fee workbook.
server::Response export_processes(const server::Call& call);
// /u_zu/export_plan_process: the process line workbook.
server::Response export_plan_process(const server::Call& call);

}  // namespace zu::review
