#pragma once
// The one course of a workbook export request: begin line, decode, operator
// check, then the file named by the request's start time is reserved, the
// exporter streams its selection into the workbook, the file is saved and its
// name is the reply. An invalid session, or a selection that fails, ends the
// request with an empty body, no file and no end line. A failing save is
// logged ("xlsx save err:") and the reply names the file all the same.
#include <functional>
#include <string_view>

#include "db/error.hpp"
#include "exports/workbook.hpp"
#include "server/handler.hpp"

namespace zu::exports {

// What the workbook exporters log when their selection fails (with the
// database's error) and for a row that cannot be read.
inline constexpr std::string_view kSelectionFailedLog = "export_zu_plan Query err:%v";
inline constexpr std::string_view kUnreadableRowLog = "export_zu_plan scan Error";

// Runs the exporter's selection and writes its sheets into `workbook`.
// Returns the selection's failure; the skeleton logs it.
using WriteWorkbook = std::function<db::Result(Workbook& workbook)>;

// Everything after the operator check.
server::Response reply_workbook_export(const server::HandlerSpec& handler_spec, const server::Call& call,
                                       const WriteWorkbook& write);

template <class Req>
using ExportWork = db::Result (*)(const server::Call&, const Req&, Workbook&);

template <class Req>
server::Response run_workbook_export(const server::HandlerSpec& handler_spec, const server::Call& call,
                                     ExportWork<Req> work) {
  server::write_begin_line(handler_spec);
  const Req request = json::decode<Req>(call.request.body);
  if (!server::operator_allowed(handler_spec.check, request.OpUser, request.OpUserUuid)) return {};
  return reply_workbook_export(handler_spec, call, [&](Workbook& workbook) { return work(call, request, workbook); });
}

}  // namespace zu::exports
