/*
 * Serves the audit trail to administrators in two forms: a JSON page through run_json_handler and
 * a workbook through run_workbook_export. Both first turn the request's filters into a db::Filter
 * through read_selection. The page then reads one window of rows together with their total. The
 * workbook streams every selected row into one sheet under a heading row, folding each row's
 * before and after records into a text of changed fields.
 */
#include "audit/handlers.hpp"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "audit/reading.hpp"
#include "audit/records.hpp"
#include "audit/times.hpp"
#include "base/log.hpp"
#include "exports/workbook_export.hpp"

namespace zu::audit {

namespace {

constexpr handler::HandlerSpec kGetAudit{.log_name = "get_audit", .check = handler::Check::Administrator};
constexpr handler::HandlerSpec kExportAudit{.log_name = "export_audit", .check = handler::Check::Administrator};

const std::initializer_list<std::string_view> kAuditHeadings = {"编号", "时间",     "操作人",   "操作",
                                                                "对象", "对象编号", "业务编号", "变更"};

// The request's condition; false (logged under the handler's name) when a
// time filter can't be read.
bool read_selection(const handler::HandlerSpec& handler_spec, const AuditRequest& request, db::Filter& filter) {
  std::string error;
  if (selection_filter(request, filter, error)) return true;
  log::info("%s bad filter: %s", handler_spec.log_name, error);
  return false;
}

// ---- get_audit -----------------------------------------------------------------------

AuditListReply list_audit(const handler::Call& call, const AuditRequest& request) {
  AuditListReply reply;
  db::Filter filter;
  // A bad time filter answers an empty reply with total 0 rather than an error; the reason goes
  // only to the log.
  if (!read_selection(kGetAudit, request, filter)) return reply;
  reply.total = read_audit_page(call.db(), filter, request.index, request.count, reply.data);
  return reply;
}

// ---- export_audit --------------------------------------------------------------------

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    // Lines are joined by newlines with none after the last, so a row with no changes gives an
    // empty cell.
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

std::vector<std::string> audit_workbook_row(const AuditRow& row) {
  return {std::to_string(row.id),
          local_time_of(row.at),
          row.operator_name,
          row.action,
          row.entity,
          row.entity_id,
          row.entity_key,
          joined_lines(changed_fields(row.before.text, row.after.text))};
}

db::Result write_audit_workbook(const handler::Call& call, const AuditRequest& request, exports::Workbook& workbook) {
  db::Filter filter;
  // A bad filter stops the export, reported as a db::Error, before any sheet is added.
  if (!read_selection(kExportAudit, request, filter)) return db::Error{"unreadable time filter", ""};
  exports::Sheet& sheet = workbook.add_sheet("sheet1");
  workbook.append_row(sheet, kAuditHeadings);
  return for_each_audit_row(call.db(), filter,
                            [&](AuditRow& row) { workbook.append_row(sheet, audit_workbook_row(row)); });
}

}  // namespace

http::Response get_audit(const handler::Call& call) { return handler::run_json_handler(kGetAudit, call, list_audit); }

http::Response export_audit(const handler::Call& call) {
  return exports::run_workbook_export<AuditRequest>(kExportAudit, call, write_audit_workbook, "export_audit");
}

}  // namespace zu::audit
