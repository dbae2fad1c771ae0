// The standard process catalogue, table `process`: listing, bulk import,
// single edit, deletion, the three look-ups of the input forms and the
// workbook export.
#include <filesystem>
#include <functional>
#include <vector>

#include "exports/workbook.hpp"
#include "exports/workbook_export.hpp"
#include "reference/common.hpp"
#include "reference/handlers.hpp"
#include "reference/records.hpp"
#include "reference/sql.hpp"
#include "base/log.hpp"
#include "handler/replies.hpp"
#include "db/listing.hpp"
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
      log::error("%s scan Error %v", log_name, *row.error());
      return;
    }
    on_process(std::move(process));
  });
}

// ---- get_process --------------------------------------------------------------------

get_process_resp list_processes(const handler::Call& call, const get_process_req& request) {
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
  if (db::Result error =
          call.db().exec(sql::kUpdateProcessAndHours, {process.Process_name, process.Process_t, process.ID})) {
    log::info("update_process Exec Error:", *error);
    return post_p_resp{kRefused};
  }
  return post_p_resp{kDone};
}

// ---- del_process --------------------------------------------------------------------

del_p_resp delete_processes(const handler::Call& call, const del_process_req& request) {
  std::vector<std::int32_t> ids;
  if (request.Ids) {
    for (const process_info& process : *request.Ids) ids.push_back(process.ID);
  }
  return del_p_resp{delete_rows(call.db(), sql::kDeleteProcess, ids, "del_process")};
}

// ---- the look-ups of the input forms --------------------------------------------------

get_p_process_options_resp processes_of_product(const handler::Call& call, const get_p_process_options_req& request) {
  get_p_process_options_resp reply;
  if (request.Pid.empty()) return reply;
  print_line(sql::kSelectProcessesOfProduct);
  const db::Result error = select_processes(call.db(), sql::kSelectProcessesOfProduct, {request.Pid},
                                            "get_p_process_options",
                                            [&](process_info process) { json::add_item(reply.Data, process); });
  if (error) log::error("get_p_process_options Query err:%v", *error);
  return reply;
}

get_p_id_options_resp product_numbers(const handler::Call& call, const get_p_id_options_req& request) {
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

get_p_name_resp product_name(const handler::Call& call, const get_p_name_req& request) {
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
db::Result write_process_workbook(const handler::Call& call, const get_process_req& request,
                                  exports::Workbook& workbook) {
  exports::Sheet& sheet = workbook.add_sheet("sheet1");
  workbook.append_row(sheet, {"产品编号", "产品名称", "工序", "工时"});
  const db::Filter filter = process_filter(request);
  const db::Statement statement =
      db::ordered_select(call.db().dialect(), sql::kSelectProcessesForExport, filter, sql::kExportProcessesOrder);
  print_line(statement.text);
  return select_processes(call.db(), statement.text, statement.params, "export_base_processes",
                          [&](process_info p) {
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
  return handler::run_json_handler(kDelProcess, call, delete_processes);
}

http::Response get_p_process_options(const handler::Call& call) {
  return handler::run_json_handler(kProcessOptions, call, processes_of_product);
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
