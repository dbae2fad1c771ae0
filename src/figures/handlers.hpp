#pragma once
// The maintenance figures over HTTP: as JSON and as a workbook with charts.
#include "handler/handler.hpp"

namespace zu::figures {

http::Response get_kpi(const handler::Call& call);     // /u_zu/get_kpi
http::Response export_kpi(const handler::Call& call);  // /u_zu/export_kpi

}  // namespace zu::figures
