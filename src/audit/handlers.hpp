#pragma once
// The trail over HTTP, for administrators: a paged listing and a workbook.
#include "handler/handler.hpp"

namespace zu::audit {

http::Response get_audit(const handler::Call& call);     // /u_zu/get_audit
http::Response export_audit(const handler::Call& call);  // /u_zu/export_audit

}  // namespace zu::audit
