#pragma once
// The export shapes of the handler skeleton, and the reservation of an export
// file they share.
//
// Workbook: after the operator check the file named by the request's start
// time is reserved, the exporter streams its selection into the workbook,
// the file is saved and its name is the reply. An invalid session, or a
// selection that fails, ends the request with an empty body, no file and no
// end line. A failing save is logged ("xlsx save err:") and the reply names
// the file all the same; so does a file that can't be reserved.
//
// CSV: the file is reserved once the operator is known (without one, the
// request ends with an empty body and no end line), opened with its
// byte-order mark, and the exporter writes its records; a refused operator's
// file holds the byte-order mark alone, and so does one whose selection fails.
#include <functional>
#include <string>
#include <string_view>

#include "db/error.hpp"
#include "exports/csv_writer.hpp"
#include "exports/file_store.hpp"
#include "exports/workbook.hpp"
#include "handler/handler.hpp"

namespace zu::exports {

// The workbook exports log a failed selection and an unreadable row under the
// repair plan workbook's name, all but the standard process workbook.
inline constexpr std::string_view kWorkbookLogName = "export_zu_plan";
inline constexpr std::string_view kUnreadableRowLog = "export_zu_plan scan Error";

// Reserves the export file of this call, named by its start time, within the
// store's bounds (see create_export_file).
bool reserve_export_file(const handler::Call& call, std::string_view ext, ExportFile& out, std::string& error);

// The reply of every export: the file's name.
http::Response file_reply(const std::string& name);

// Who exported what, for the audit trail: the operator and the request's
// filters as JSON (without the session's identifier). Recorded once the file
// holds the export's data, as entity "export" with the route, the filters
// and the file's name; an export whose audit row can't be written is removed
// and answered as a failed selection is.
struct ExportNote {
  std::string operator_name;
  std::string filters;
};

// The compact JSON text of a request with its emptied "opuser_uuid" taken out.
std::string without_empty_session(std::string json_text);

template <class Req>
ExportNote note_of(const Req& request) {
  if constexpr (handler::NamesOperator<Req>) {
    Req shown = request;
    shown.operator_uuid.clear();
    return ExportNote{request.operator_name, without_empty_session(json::encode(shown))};
  } else {
    return ExportNote{"", json::encode(request)};
  }
}

// ---- workbooks -----------------------------------------------------------------------

// Runs the exporter's selection and writes its sheets into `workbook`.
// Returns the selection's failure; the shape logs it.
using WriteWorkbook = std::function<db::Result(Workbook& workbook)>;

// A failed selection is logged as "<failure_log_name> Query err:".
handler::Answer answer_workbook(const handler::Call& call, std::string_view failure_log_name,
                                const WriteWorkbook& write, const ExportNote& note,
                                WorkbookMemory memory = WorkbookMemory::Streamed);

template <class Req>
using ExportWork = db::Result (*)(const handler::Call&, const Req&, Workbook&);

template <class Req>
struct WorkbookShape {
  using Request = Req;
  ExportWork<Req> write;
  std::string_view failure_log_name;
  WorkbookMemory memory = WorkbookMemory::Streamed;

  Req read(const http::Request& request) const { return json::decode<Req>(request.body); }
  handler::Answer busy() const { return std::nullopt; }  // exports take no busy flag
  handler::Answer refused(const handler::Call&, const Req&) const { return std::nullopt; }
  handler::Answer work(const handler::Call& call, const Req& request) const {
    return answer_workbook(
        call, failure_log_name, [&](Workbook& workbook) { return write(call, request, workbook); }, note_of(request),
        memory);
  }
};

template <class Req>
http::Response run_workbook_export(const handler::HandlerSpec& handler_spec, const handler::Call& call,
                                   ExportWork<Req> work, std::string_view failure_log_name = kWorkbookLogName,
                                   WorkbookMemory memory = WorkbookMemory::Streamed) {
  return handler::run(handler_spec, call, WorkbookShape<Req>{work, failure_log_name, memory});
}

// ---- CSV files -----------------------------------------------------------------------

// Writes the exporter's records (the byte-order mark is already there).
// Returns the selection's failure.
using WriteCsv = std::function<db::Result(CsvWriter& csv)>;

// `write` empty: the refused operator's file (not recorded).
handler::Answer answer_csv(const handler::Call& call, std::string_view log_name, const WriteCsv& write,
                           const ExportNote& note = {});

template <class Req>
using CsvWork = db::Result (*)(const handler::Call&, const Req&, CsvWriter&);

template <class Req>
struct CsvShape {
  using Request = Req;
  std::string_view log_name;
  CsvWork<Req> write;

  Req read(const http::Request& request) const { return json::decode<Req>(request.body); }
  handler::Answer busy() const { return std::nullopt; }
  handler::Answer refused(const handler::Call& call, const Req&) const { return answer_csv(call, log_name, {}); }
  handler::Answer work(const handler::Call& call, const Req& request) const {
    return answer_csv(
        call, log_name, [&](CsvWriter& csv) { return write(call, request, csv); }, note_of(request));
  }
};

template <class Req>
http::Response run_csv_export(const handler::HandlerSpec& handler_spec, const handler::Call& call, CsvWork<Req> work) {
  return handler::run(handler_spec, call, CsvShape<Req>{handler_spec.log_name, work});
}

}  // namespace zu::exports
