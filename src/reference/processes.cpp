// The standard process catalogue, table `process`: listing, bulk import,
// single edit, deletion, the three look-ups of the input forms and the
// workbook export.
#include <filesystem>
#include <functional>
#include <vector>

#include "base/console.hpp"
#include "base/log.hpp"
#include "exports/workbook.hpp"
#include "exports/workbook_export.hpp"
#include "handler/replies.hpp"
#include "reference/handlers.hpp"
#include "reference/records.hpp"
#include "reference/storage.hpp"

namespace zu::reference {

namespace {

// Only the three form look-ups below set channel to Stdout; every other spec here keeps the
// default channel.
constexpr handler::HandlerSpec kGetProcess{.log_name = "get_process"};
// One standard process import at a time.
handler::BusyFlag g_process_import;
// busy points at g_process_import, so every import_process call shares that one flag.
const handler::HandlerSpec kImportProcess{.log_name = "import_process", .busy = &g_process_import};
constexpr handler::HandlerSpec kUpdateProcess{.log_name = "update_process"};
constexpr handler::HandlerSpec kDelProcess{.log_name = "del_process"};
constexpr handler::HandlerSpec kProcessOptions{.log_name = "get_p_process_options",
                                               .channel = handler::Channel::Stdout};
constexpr handler::HandlerSpec kProductIdOptions{.log_name = "get_p_id_options", .channel = handler::Channel::Stdout};
constexpr handler::HandlerSpec kProductName{.log_name = "get_p_name", .channel = handler::Channel::Stdout};
constexpr handler::HandlerSpec kExportBaseProcesses{.log_name = "export_base_processes"};

// Copies the three filter fields in ProcessFilter's order: product number, product name, process
// name. The list and the export both build their filter here, so they select by the same rules.
ProcessFilter filter_of(const ProcessListRequest& request) {
  return ProcessFilter{request.product_id, request.product_name, request.process_name};
}

// ---- get_process --------------------------------------------------------------------

ProcessListReply list_processes(const handler::Call& call, const ProcessListRequest& request) {
  ProcessListReply reply;
  // The page's rows land in reply.data through the out parameter, while total is the value
  // read_process_page returns; index and count pass through unchecked.
  reply.total = read_process_page(call.db(), filter_of(request), request.index, request.count, reply.data);
  return reply;
}

// ---- import_process -----------------------------------------------------------------

// A catalogue row is known by its product number and process name: an
// existing one (the row read last) is updated whole, a new one inserted.
// Stops at the first failure; the records before it stay written.
std::int32_t import_processes(db::Pool& db, const std::vector<StandardProcess>& processes, const audit::Actor& actor) {
  // Records are written in request order, each through storage's import_process, all under the
  // same actor.
  for (const StandardProcess& process : processes) {
    if (const db::Result error = import_process(db, process, actor)) {
      log::info("import_process Exec Error:", *error);
      return kRefused;
    }
  }
  return kDone;
}

ImportReply import_process_list(const handler::Call& call, const ProcessImportRequest& request) {
  // An absent data list is answered kDone with nothing written; the actor is the operator's name
  // with the label import_process.
  return ImportReply{
      request.data ? import_processes(call.db(), *request.data, {request.operator_name, "import_process"}) : kDone};
}

// ---- update_process -----------------------------------------------------------------

WriteReply update_one_process(const handler::Call& call, const ProcessUpdateRequest& request) {
  const StandardProcess& process = request.data;
  // 0 is StandardProcess's default id, so a request that omits id is refused before any statement
  // runs.
  if (process.id == 0) {
    log::info("update_process sap req id ==0");
    return WriteReply{kRefused};
  }
  if (db::Result error = update_process_and_hours(call.db(), process, {request.operator_name, "update_process"})) {
    log::info("update_process Exec Error:", *error);
    return WriteReply{kRefused};
  }
  return WriteReply{kDone};
}

// ---- del_process --------------------------------------------------------------------

// In order; stops at the first failure, leaving earlier deletions done.
DeleteReply delete_process_list(const handler::Call& call, const ProcessDeleteRequest& request) {
  // Only each entry's id is kept; an absent ids list still reaches delete_processes, as an empty
  // vector.
  std::vector<std::int32_t> ids;
  if (request.ids) {
    for (const StandardProcess& process : *request.ids) ids.push_back(process.id);
  }
  if (db::Result error = delete_processes(call.db(), ids, {request.operator_name, "del_process"})) {
    log::info("del_process Exec Error:", *error);
    return DeleteReply{kRefused};
  }
  return DeleteReply{kDone};
}

// ---- the look-ups of the input forms --------------------------------------------------

ProcessOptionsReply list_processes_of_product(const handler::Call& call, const ProcessOptionsRequest& request) {
  ProcessOptionsReply reply;
  // An empty product number answers an empty list without querying.
  if (request.product_id.empty()) return reply;
  // Each row is appended to reply.data as it arrives; rows appended before a failure stay in the
  // reply, since only a log line follows the error.
  const db::Result error = processes_of_product(call.db(), request.product_id, kProcessOptions.log_name,
                                                [&](StandardProcess process) { json::add_item(reply.data, process); });
  if (error) log::error("get_p_process_options Query err:%v", *error);
  return reply;
}

ProductNumberOptionsReply product_numbers(const handler::Call& call, const ProductNumberOptionsRequest& request) {
  ProductNumberOptionsReply reply;
  // Unlike its neighbours there is no empty-input guard: an empty product_id_like is passed to
  // process_product_numbers as is.
  const db::Result error = process_product_numbers(
      call.db(), request.product_id_like, [&](std::string number) { json::add_item(reply.data, std::move(number)); });
  if (error) log::error("get_p_id_options Query err:%v", *error);
  return reply;
}

ProductNameReply product_name(const handler::Call& call, const ProductNameRequest& request) {
  ProductNameReply reply;
  // An empty product number answers an empty name without querying.
  if (request.product_id.empty()) return reply;
  // With several names, the last one read.
  const db::Result error = process_product_names(call.db(), request.product_id,
                                                 [&](std::string name) { reply.product_name = std::move(name); });
  if (error) {
    log::error("get_p_name Query err:%v", *error);
    // Cleared because the callback may already have stored a name before the failure; a failed
    // lookup answers an empty name.
    reply.product_name.clear();
  }
  return reply;
}

// ---- export_base_processes ------------------------------------------------------------

// The workbook: a header row, then one row of text cells per catalogue row.
db::Result write_process_workbook(const handler::Call& call, const ProcessListRequest& request,
                                  exports::Workbook& workbook) {
  exports::Sheet& sheet = workbook.add_sheet("sheet1");
  // The header is appended before the select runs, so it precedes every data row.
  workbook.append_row(sheet, {"产品编号", "产品名称", "工序", "工时"});
  // The select's result is returned as is, so a failed select reaches run_workbook_export as an
  // error after any rows already appended.
  return for_each_process(call.db(), filter_of(request), kExportBaseProcesses.log_name, [&](StandardProcess p) {
    // Cells follow the header's column order: product number, product name, process name, hours,
    // all as text.
    workbook.append_row(sheet, {p.product_id, p.product_name, p.process_name, p.process_hours});
  });
}

}  // namespace

// Each public handler only pairs its spec with a body above; run_json_handler supplies the body
// with the request type its signature names.
http::Response get_process(const handler::Call& call) {
  return handler::run_json_handler(kGetProcess, call, list_processes);
}

http::Response import_process(const handler::Call& call) {
  // kImportProcess is the only spec here that carries a busy flag.
  return handler::run_json_handler(kImportProcess, call, import_process_list);
}

http::Response update_process(const handler::Call& call) {
  return handler::run_json_handler(kUpdateProcess, call, update_one_process);
}

http::Response del_process(const handler::Call& call) {
  return handler::run_json_handler(kDelProcess, call, delete_process_list);
}

http::Response get_p_process_options(const handler::Call& call) {
  return handler::run_json_handler(kProcessOptions, call, list_processes_of_product);
}

http::Response get_p_id_options(const handler::Call& call) {
  return handler::run_json_handler(kProductIdOptions, call, product_numbers);
}

http::Response get_p_name(const handler::Call& call) {
  return handler::run_json_handler(kProductName, call, product_name);
}

// Answers nothing at all (and writes no end line) when the operator is
// refused or the select fails.
http::Response export_base_processes(const handler::Call& call) {
  // The log name is passed both inside the spec and as a separate argument.
  return exports::run_workbook_export(kExportBaseProcesses, call, write_process_workbook,
                                      kExportBaseProcesses.log_name);
}

}  // namespace zu::reference
