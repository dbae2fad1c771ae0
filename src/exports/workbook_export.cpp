/*
 * Runs the two export shapes on one path: reserve a file named by the call's start time within the
 * store's limits, let the exporter's callback fill it, then write an audit row naming the route,
 * the filters and the file. answer_workbook streams into a Workbook and closes it before the
 * audit. answer_csv opens a CsvWriter with its byte-order mark, and when the selection fails it
 * reopens the file so only the mark is left. A file whose audit row can't be written is removed
 * and answered with nullopt, as a failed selection is.
 */
#include "exports/workbook_export.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "audit/trail.hpp"
#include "base/console.hpp"
#include "base/log.hpp"
#include "exports/records.hpp"

namespace zu::exports {

bool reserve_export_file(const handler::Call& call, std::string_view ext, ExportFile& out, std::string& error) {
  // The bounds come from the call's services, so every export of the process shares one store and
  // its file and byte limits.
  const handler::Services& services = call.services;
  return create_export_file(services.export_dir, call.start_ns, ext, out, error,
                            StoreLimits{services.export_max_files, services.export_max_bytes});
}

http::Response file_reply(const std::string& name) {
  return handler::json_response(json::encode(ExportFileReply{name}));
}

std::string without_empty_session(std::string json_text) {
  constexpr std::string_view kEmptySession = "\"opuser_uuid\":\"\"";
  const std::size_t at = json_text.find(kEmptySession);
  if (at == std::string::npos) return json_text;
  // Takes the comma after the key when there is one, else the one before, so the object stays
  // valid JSON: {"a":1,"opuser_uuid":"","b":2} becomes {"a":1,"b":2}, and {"a":1,"opuser_uuid":""}
  // becomes {"a":1}. Only the first occurrence is removed.
  std::size_t end = at + kEmptySession.size();
  std::size_t begin = at;
  if (end < json_text.size() && json_text[end] == ',') {
    ++end;
  } else if (begin > 0 && json_text[begin - 1] == ',') {
    --begin;
  }
  json_text.erase(begin, end - begin);
  return json_text;
}

namespace {

db::Result record_export(const handler::Call& call, const ExportNote& note, const std::string& file_name) {
  // The target without its query string, so filters sent in the URL don't appear twice in the
  // audit row.
  const std::string route(call.request.target.substr(0, call.request.target.find('?')));
  std::string after = "{\"route\":";
  json::append_string(after, route);
  after += ",\"filters\":" + note.filters + ",\"file\":";
  json::append_string(after, file_name);
  after += "}";
  return call.db().transaction([&](db::Transaction& tx) {
    // The actor's second field is the route's last path segment: "/x/export_plan" gives
    // "export_plan". With no '/' at all, npos + 1 wraps to 0 and the whole route is used.
    const audit::Actor actor{note.operator_name, route.substr(route.rfind('/') + 1)};
    return audit::record(tx, {audit::row_change(actor, "export", file_name, route, std::nullopt, after)});
  });
}

// The export's data is in the file: its audit row, or no file at all.
bool recorded(const handler::Call& call, const ExportNote& note, const ExportFile& file) {
  if (const db::Result error = record_export(call, note, file.name)) {
    log::error("export audit err:", *error);
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing; the export is refused either
    // way.
    std::filesystem::remove(file.path, ec);
    return false;
  }
  return true;
}

}  // namespace

handler::Answer answer_workbook(const handler::Call& call, std::string_view failure_log_name,
                                const WriteWorkbook& write, const ExportNote& note, WorkbookMemory memory) {
  ExportFile file;
  std::string error;
  // Without a file there is nothing to stream into: the failure is reported
  // like a failed save, and the reply names the file the request would have made.
  if (!reserve_export_file(call, "xlsx", file, error)) {
    log::error("xlsx save err:", error);
    return file_reply(std::to_string(call.start_ns) + ".xlsx");
  }
  Workbook workbook(file.path, memory);
  if (const db::Result failed = write(workbook)) {
    log::error("%s Query err:%v", failure_log_name, *failed);
    std::string ignored;
    // Closed before the removal, or the destructor would close it later and write the file again.
    workbook.close(ignored);
    std::error_code ec;
    std::filesystem::remove(file.path, ec);
    return std::nullopt;
  }
  // A failed save is only logged: the file is still audited and its name is the reply.
  if (!workbook.close(error)) log::error("xlsx save err:", error);
  if (!recorded(call, note, file)) return std::nullopt;
  return file_reply(file.name);
}

namespace {

// The file, truncated, with its byte-order mark (which spreadsheet programs
// need to read UTF-8); nullopt, logged, when it can't be opened.
std::optional<CsvWriter> open_csv(const std::filesystem::path& path, std::string_view log_name) {
  std::string error;
  std::optional<CsvWriter> csv = CsvWriter::create(path, error);
  if (!csv) {
    log::error("%s open file err: %v", log_name, error);
    return std::nullopt;
  }
  csv->write_bom();
  return csv;
}

void close_csv(CsvWriter& csv, std::string_view log_name) {
  std::string error;
  if (!csv.finish(error)) log::error("%s write file err: %v", log_name, error);
}

}  // namespace

handler::Answer answer_csv(const handler::Call& call, std::string_view log_name, const WriteCsv& write,
                           const ExportNote& note) {
  ExportFile file;
  std::string error;
  if (!reserve_export_file(call, "csv", file, error)) {
    print_line(error);
    log::error("%s create file err: %v", log_name, error);
    return std::nullopt;
  }
  std::optional<CsvWriter> csv = open_csv(file.path, log_name);
  // A file that can't be opened is not audited, yet its name is still the reply.
  if (!csv) return file_reply(file.name);
  // An empty `write` is the refused operator's case: no selection, no failure, and the audit at
  // the `else if` is skipped.
  const db::Result failure = write ? write(*csv) : std::nullopt;
  close_csv(*csv, log_name);
  // A selection that failed, even part way, leaves what a refusal leaves.
  if (failure) {
    log::error("%s Query err:%v", log_name, *failure);
    // Reopening truncates the file, so the partly written records go and only the byte-order mark
    // remains.
    if (std::optional<CsvWriter> empty = open_csv(file.path, log_name)) close_csv(*empty, log_name);
  } else if (write && !recorded(call, note, file)) {
    return std::nullopt;
  }
  return file_reply(file.name);
}

}  // namespace zu::exports
