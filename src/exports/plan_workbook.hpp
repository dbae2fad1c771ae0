#pragma once
#include "server/handler.hpp"

namespace zu::exports {

// /u_zu/export_zu_plan: every plan the listing's filters (and an acd range)
// select, one row of 26 columns each.
server::Response export_zu_plan(const server::Call& call);

}  // namespace zu::exports
