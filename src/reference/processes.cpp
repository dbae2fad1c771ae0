// The standard process catalogue, table `process`: listing, bulk import,
// single edit, deletion, the three look-ups of the input forms and the
// workbook export.
#include <filesystem>
#include <functional>
#include <vector>

#include "exports/workbook.hpp"
#include "exports/workbook_export.hpp"
#include "reference/handlers.hpp"
#include "reference/records.hpp"
#include "reference/storage.hpp"
#include "base/log.hpp"
#include "handler/replies.hpp"
#include "base/console.hpp"

namespace zu::reference {

namespace {

constexpr handler::HandlerSpec kGetProcess{.log_name = "get_process"};
// One standard process import at a time.
handler::BusyFlag g_process_import;
const handler::HandlerSpec kImportProcess{.log_name = "import_process", .busy = &g_process_import};
constexpr handler::HandlerSpec kUpdateProcess{.log_name = "update_process"};
constexpr handler::HandlerSpec kDelProcess{.log_name = "del_process"};
constexpr handler::HandlerSpec kProcessOptions{.log_name = "get_p_process_options",
                                              .channel = handler::Channel::Stdout};
constexpr handler::HandlerSpec kProductIdOptions{.log_name = "get_p_id_options", .channel = handler::Channel::Stdout};
constexpr handler::HandlerSpec kProductName{.log_name = "get_p_name", .channel = handler::Channel::Stdout};
constexpr handler::HandlerSpec kExportBaseProcesses{.log_name = "export_base_processes"};

ProcessFilter filter_of(const get_process_req& request) {
  return ProcessFilter{request.P_id, request.P_name, request.Process_name};
}

// ---- get_process --------------------------------------------------------------------

get_process_resp list_processes(const handler::Call& call, const get_process_req& request) {
  get_process_resp reply;
  reply.Total = read_process_page(call.db(), filter_of(request), request.Index, request.Count, reply.Data);
  return reply;
}

// ---- import_process -----------------------------------------------------------------

// A catalogue row is known by its product number and process name: an
// existing one (the row read last) is updated whole, a new one inserted.
// Stops at the first failure; the records before it stay written.
std::int32_t import_processes(db::Pool& db, const std::vector<process_info>& processes) {
  for (const process_info& process : processes) {
    std::int32_t id = 0;
    if (!newest_process(db, process, id)) return kRefused;
    const db::Result error = id != 0 ? update_whole_process(db, id, process) : insert_process(db, process);
    if (error) {
      log::info("import_process Exec Error:", *error);
      return kRefused;
    }
  }
  return kDone;
}

import_p_resp import_process_list(const handler::Call& call, const import_process_req& request) {
  return import_p_resp{request.Data ? import_processes(call.db(), *request.Data) : kDone};
}

// ---- update_process -----------------------------------------------------------------

post_p_resp update_one_process(const handler::Call& call, const update_process_req& request) {
  const process_info& process = request.Data;
  if (process.ID == 0) {
    log::info("update_process sap req id ==0");
    return post_p_resp{kRefused};
  }
  if (db::Result error = update_process_and_hours(call.db(), process)) {
    log::info("update_process Exec Error:", *error);
    return post_p_resp{kRefused};
  }
  return post_p_resp{kDone};
}

// ---- del_process --------------------------------------------------------------------

// In order; stops at the first failure, leaving earlier deletions done.
del_p_resp delete_process_list(const handler::Call& call, const del_process_req& request) {
  std::vector<std::int32_t> ids;
  if (request.Ids) {
    for (const process_info& process : *request.Ids) ids.push_back(process.ID);
  }
  if (db::Result error = delete_processes(call.db(), ids)) {
    log::info("del_process Exec Error:", *error);
    return del_p_resp{kRefused};
  }
  return del_p_resp{kDone};
}

// ---- the look-ups of the input forms --------------------------------------------------

get_p_process_options_resp list_processes_of_product(const handler::Call& call,
                                                     const get_p_process_options_req& request) {
  get_p_process_options_resp reply;
  if (request.Pid.empty()) return reply;
  const db::Result error = processes_of_product(call.db(), request.Pid, kProcessOptions.log_name,
                                                [&](process_info process) { json::add_item(reply.Data, process); });
  if (error) log::error("get_p_process_options Query err:%v", *error);
  return reply;
}

get_p_id_options_resp product_numbers(const handler::Call& call, const get_p_id_options_req& request) {
  get_p_id_options_resp reply;
  const db::Result error = process_product_numbers(
      call.db(), request.P_like_id, [&](std::string number) { json::add_item(reply.Data, std::move(number)); });
  if (error) log::error("get_p_id_options Query err:%v", *error);
  return reply;
}

get_p_name_resp product_name(const handler::Call& call, const get_p_name_req& request) {
  get_p_name_resp reply;
  if (request.P_id.empty()) return reply;
  // With several names, the last one read.
  const db::Result error =
      process_product_names(call.db(), request.P_id, [&](std::string name) { reply.P_name = std::move(name); });
  if (error) {
    log::error("get_p_name Query err:%v", *error);
    reply.P_name.clear();
  }
  return reply;
}

// ---- export_base_processes ------------------------------------------------------------

// The workbook: a header row, then one row of text cells per catalogue row.
db::Result write_process_workbook(const handler::Call& call, const get_process_req& request,
                                  exports::Workbook& workbook) {
  exports::Sheet& sheet = workbook.add_sheet("sheet1");
  workbook.append_row(sheet, {"产品编号", "产品名称", "工序", "工时"});
  return for_each_process(call.db(), filter_of(request), kExportBaseProcesses.log_name, [&](process_info p) {
    workbook.append_row(sheet, {p.P_id, p.P_name, p.Process_name, p.Process_t});
  });
}

}  // namespace

http::Response get_process(const handler::Call& call) {
  return handler::run_json_handler(kGetProcess, call, list_processes);
}

http::Response import_process(const handler::Call& call) {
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
  return exports::run_workbook_export(kExportBaseProcesses, call, write_process_workbook,
                                      kExportBaseProcesses.log_name);
}

}  // namespace zu::reference
