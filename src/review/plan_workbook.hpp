#pragma once
#include "handler/handler.hpp"

namespace zu::review {

// /u_zu/export_zu_plan: every plan the listing's filters (and an acd range)
// select, one row of 26 columns each.
http::Response export_zu_plan(const handler::Call& call);

}  // namespace zu::review
