// The standard process catalogue, table `process`: listing, bulk import,
// single edit, deletion, the three look-ups of the input forms and the
// workbook export.
#include <filesystem>
#include <functional>
#include <vector>

#include "exports/file_store.hpp"
#include "exports/records.hpp"
#include "exports/workbook.hpp"
#include "reference/common.hpp"
#include "reference/handlers.hpp"
#include "reference/records.hpp"
#include "reference/sql.hpp"
#include "server/log.hpp"
#include "server/replies.hpp"
#include "db/listing.hpp"
#include "server/console.hpp"

namespace zu::reference {

namespace {

constexpr server::HandlerSpec kGetProcess{.log_name = "get_process"};
const server::HandlerSpec kImportProcess{.log_name = "import_process", .busy = &server::process_lock_n()};
constexpr server::HandlerSpec kUpdateProcess{.log_name = "update_process"};
constexpr server::HandlerSpec kDelProcess{.log_name = "del_process"};
constexpr server::HandlerSpec kProcessOptions{.log_name = "get_p_process_options",
                                              .channel = server::Channel::Stdout};
constexpr server::HandlerSpec kProductIdOptions{.log_name = "get_p_id_options", .channel = server::Channel::Stdout};
constexpr server::HandlerSpec kProductName{.log_name = "get_p_name", .channel = server::Channel::Stdout};
constexpr server::HandlerSpec kExportBaseProcesses{.log_name = "export_base_processes"};

constexpr db::ListingSpec kProcessListing{.log_name = "get_process",
                                               .table = sql::kProcessTable,
                                               .columns = sql::kProcessColumns,
                                               .order = sql::kProcessListOrder,
                                               .print_statements = true};

db::Filter process_filter(const get_process_req& request) {
  db::Filter filter;
  filter.contains("p_id", request.P_id)
      .contains("p_name", request.P_name)
      .contains("process_name", request.Process_name);
  return filter;
}

process_info read_process(db::Row& row) {
  process_info process;
  process.ID = row.integer_or_zero(0);
  process.P_id = row.text_or_empty(1);
  process.P_name = row.text_or_empty(2);
  process.Process_name = row.text_or_empty(3);
  process.Process_t = row.text_or_empty(4);
  return process;
}

// Runs a select of whole catalogue rows, skipping (and logging as
// "<log_name> scan Error") rows that cannot be read.
db::Result select_processes(db::Pool& db, std::string_view statement, const db::Params& params,
                            std::string_view log_name, const std::function<void(process_info)>& on_process) {
  return db.query(statement, params, [&](db::Row& row) {
    process_info process = read_process(row);
    if (row.error()) {
      log::error(std::string(log_name) + " scan Error", *row.error());
      return;
    }
    on_process(std::move(process));
  });
}

// ---- get_process --------------------------------------------------------------------

get_process_resp list_processes(const server::Call& call, const get_process_req& request) {
  get_process_resp reply;
  reply.Total = db::read_listing(call.db(), kProcessListing, process_filter(request), request.Index,
                                      request.Count, reply.Data, read_process);
  return reply;
}

// ---- import_process -----------------------------------------------------------------

// A catalogue row is known by its product number and process name: an
// existing one (the row read last) is updated whole, a new one inserted.
// Stops at the first failure; the records before it stay written.
std::int32_t import_processes(db::Pool& db, const std::vector<process_info>& processes) {
  for (const process_info& p : processes) {
    std::int32_t id = 0;
    if (!last_matching_id(db, sql::kSelectProcessIdsByPair, {p.P_id, p.Process_name}, p.P_id, id)) {
      return kRefused;
    }
    const db::Result error =
        id != 0 ? db.exec(sql::kUpdateWholeProcess, {p.P_id, p.P_name, p.Process_name, p.Process_t, id})
                : db.exec(sql::kInsertProcess, {p.P_id, p.P_name, p.Process_name, p.Process_t});
    if (error) {
      log::info("import_process Exec Error:", *error);
      return kRefused;
    }
  }
  return kDone;
}

import_p_resp import_process_list(const server::Call& call, const import_process_req& request) {
  return import_p_resp{request.Data ? import_processes(call.db(), *request.Data) : kDone};
}

// ---- update_process -----------------------------------------------------------------

post_p_resp update_one_process(const server::Call& call, const update_process_req& request) {
  const process_info& process = request.Data;
  if (process.ID == 0) {
    log::info("update_process sap req id ==0");
    return post_p_resp{kRefused};
  }
  if (db::Result error =
          call.db().exec(sql::kUpdateProcessAndHours, {process.Process_name, process.Process_t, process.ID})) {
    log::info("update_process Exec Error:", *error);
    return post_p_resp{kRefused};
  }
  return post_p_resp{kDone};
}

// ---- del_process --------------------------------------------------------------------

del_p_resp delete_processes(const server::Call& call, const del_process_req& request) {
  std::vector<std::int32_t> ids;
  if (request.Ids) {
    for (const process_info& process : *request.Ids) ids.push_back(process.ID);
  }
  return del_p_resp{delete_rows(call.db(), sql::kDeleteProcess, ids, "del_process")};
}

// ---- the look-ups of the input forms --------------------------------------------------

get_p_process_options_resp processes_of_product(const server::Call& call, const get_p_process_options_req& request) {
  get_p_process_options_resp reply;
  if (request.Pid.empty()) return reply;
  print_line(sql::kSelectProcessesOfProduct);
  const db::Result error = select_processes(call.db(), sql::kSelectProcessesOfProduct, {request.Pid},
                                            "get_p_process_options",
                                            [&](process_info process) { json::add_item(reply.Data, process); });
  if (error) log::error("get_p_process_options Query err:%v", *error);
  return reply;
}

get_p_id_options_resp product_numbers(const server::Call& call, const get_p_id_options_req& request) {
  db::Filter filter;
  filter.contains("p_id", request.P_like_id);
  const std::string statement = std::string(sql::kSelectProcessProductNumbers) + filter.where_clause();
  print_line(statement);
  get_p_id_options_resp reply;
  const db::Result error = call.db().query(statement, filter.params(), [&](db::Row& row) {
    std::string number = row.text_or_empty(0);
    if (row.error()) {
      log::error("get_p_id_options scan Error", *row.error());
      return;
    }
    json::add_item(reply.Data, std::move(number));
  });
  if (error) log::error("get_p_id_options Query err:%v", *error);
  return reply;
}

get_p_name_resp product_name(const server::Call& call, const get_p_name_req& request) {
  get_p_name_resp reply;
  if (request.P_id.empty()) return reply;
  const db::Result error = call.db().query(sql::kSelectProcessProductNames, {request.P_id}, [&](db::Row& row) {
    std::string name = row.text_or_empty(0);
    if (row.error()) {
      log::error("get_p_name scan Error", *row.error());
      return;
    }
    reply.P_name = std::move(name);  // with several names, the last one read
  });
  if (error) {
    log::error("get_p_name Query err:%v", *error);
    reply.P_name.clear();
  }
  return reply;
}

// ---- export_base_processes ------------------------------------------------------------

// The workbook: a header row, then one row of text cells per catalogue row.
void write_process_workbook(const std::filesystem::path& path, const std::vector<process_info>& processes) {
  exports::Workbook workbook(path);
  exports::Sheet& sheet = workbook.add_sheet("sheet1");
  workbook.append_row(sheet, {"产品编号", "产品名称", "工序", "工时"});
  for (const process_info& p : processes) {
    workbook.append_row(sheet, {p.P_id, p.P_name, p.Process_name, p.Process_t});
  }
  std::string error;
  if (!workbook.close(error)) log::error("xlsx save err:", error);
}

// The name of the export file; when it cannot be made the failure is logged
// like a failed save and the reply still names the file.
std::filesystem::path reserve_workbook(const server::Call& call, std::string& name) {
  exports::ExportFile file;
  std::string error;
  if (!exports::create_export_file(
          exports::export_dir(call.services.module_path), call.start_ns, "xlsx", file, error,
          exports::StoreLimits{call.services.export_max_files, call.services.export_max_bytes})) {
    log::error("xlsx save err:", error);
    name = std::to_string(call.start_ns) + ".xlsx";
    return {};
  }
  name = file.name;
  return file.path;
}

}  // namespace

server::Response get_process(const server::Call& call) {
  return server::run_json_handler(kGetProcess, call, list_processes);
}

server::Response import_process(const server::Call& call) {
  return server::run_json_handler(kImportProcess, call, import_process_list);
}

server::Response update_process(const server::Call& call) {
  return server::run_json_handler(kUpdateProcess, call, update_one_process);
}

server::Response del_process(const server::Call& call) {
  return server::run_json_handler(kDelProcess, call, delete_processes);
}

server::Response get_p_process_options(const server::Call& call) {
  return server::run_json_handler(kProcessOptions, call, processes_of_product);
}

server::Response get_p_id_options(const server::Call& call) {
  return server::run_json_handler(kProductIdOptions, call, product_numbers);
}

server::Response get_p_name(const server::Call& call) {
  return server::run_json_handler(kProductName, call, product_name);
}

// Answers nothing at all (and writes no end line) when the operator is
// refused or the select fails.
server::Response export_base_processes(const server::Call& call) {
  server::write_begin_line(kExportBaseProcesses);
  const get_process_req request = json::decode<get_process_req>(call.request.body);
  if (!server::operator_allowed(server::Check::Operator, request.OpUser, request.OpUserUuid)) return {};

  const db::Filter filter = process_filter(request);
  const db::Statement statement =
      db::ordered_select(call.db().dialect(), sql::kSelectProcessesForExport, filter, sql::kExportProcessesOrder);
  print_line(statement.text);
  std::vector<process_info> processes;
  const db::Result error = select_processes(call.db(), statement.text, statement.params, "export_base_processes",
                                            [&](process_info process) { processes.push_back(std::move(process)); });
  if (error) {
    log::error("export_base_processes Query err:%v", *error);
    return {};
  }
  std::string name;
  const std::filesystem::path path = reserve_workbook(call, name);
  if (!path.empty()) write_process_workbook(path, processes);
  server::Response response = server::json_response(json::encode(exports::download_file_Resp{name}));
  server::write_end_line(kExportBaseProcesses, call);
  return response;
}

}  // namespace zu::reference
