// The product catalogue, table `sap`: listing, single writes, deletion, bulk
// import and the CSV export.
#include <filesystem>
#include <optional>
#include <vector>

#include "exports/csv_writer.hpp"
#include "exports/file_store.hpp"
#include "exports/records.hpp"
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

constexpr server::HandlerSpec kGetP{.log_name = "get_p"};
constexpr server::HandlerSpec kPostP{.log_name = "post_p"};
constexpr server::HandlerSpec kDelP{.log_name = "del_p"};
const server::HandlerSpec kImportP{.log_name = "import_p", .busy = &server::p_import_f()};
constexpr server::HandlerSpec kExportSap{.log_name = "export_sap"};

constexpr db::ListingSpec kProductListing{.log_name = "get_p",
                                               .table = sql::kProductTable,
                                               .columns = sql::kProductColumns,
                                               .order = sql::kProductListOrder};

enum ProductOperation : std::int32_t { kAddProduct = 1, kEditProduct = 2 };

db::Filter product_filter(const get_p_Req& request) {
  db::Filter filter;
  filter.contains("p_id", request.P_id).contains("p_name", request.P_name);
  return filter;
}

p_sap read_product(db::Row& row) {
  p_sap product;
  product.ID = row.integer_or_zero(0);
  product.P_id = row.text_or_empty(1);
  product.P_name = row.text_or_empty(2);
  return product;
}

std::vector<std::int32_t> ids_of(const json::List<p_sap>& products) {
  std::vector<std::int32_t> ids;
  if (products) {
    for (const p_sap& product : *products) ids.push_back(product.ID);
  }
  return ids;
}

// ---- get_p --------------------------------------------------------------------------

get_p_Resp list_products(const server::Call& call, const get_p_Req& request) {
  get_p_Resp reply;
  reply.Total = db::read_listing(call.db(), kProductListing, product_filter(request), request.Index,
                                      request.Count, reply.Data, read_product);
  return reply;
}

// ---- post_p -------------------------------------------------------------------------

// kDone when no product has this number, kNotDone when one has, kRefused
// when the lookup failed.
std::int32_t number_is_free(db::Pool& db, const std::string& number) {
  bool found = false;
  if (db::Result error = db.query(sql::kSelectProductIdsByNumber, {number}, [&](db::Row&) { found = true; })) {
    log::error("post_p get sap cnt err:%v", *error);
    return kRefused;
  }
  return found ? kNotDone : kDone;
}

std::int32_t write_product(db::Pool& db, const post_p_req& request) {
  if (request.Oper_type == kEditProduct && request.ID == 0) {
    log::info("post_p sap req id ==0");
    return kRefused;
  }
  db::Statement statement;
  if (request.Oper_type == kAddProduct) {
    if (const std::int32_t free = number_is_free(db, request.P_id); free != kDone) return free;
    statement = {std::string(sql::kInsertProduct), {request.P_id, request.P_name}};
  } else if (request.Oper_type == kEditProduct) {
    // No duplicate test: an edit may give two products one number.
    statement = {std::string(sql::kUpdateProduct), {request.P_id, request.P_name, request.ID}};
  } else {
    return kRefused;
  }
  print_line(statement.text);
  if (db::Result error = db.exec(statement)) {
    log::info("post_p Exec Error:", *error);
    return kRefused;
  }
  return kDone;
}

post_p_resp post_product(const server::Call& call, const post_p_req& request) {
  return post_p_resp{write_product(call.db(), request)};
}

// ---- del_p --------------------------------------------------------------------------

del_p_resp delete_products(const server::Call& call, const del_p_req& request) {
  return del_p_resp{delete_rows(call.db(), sql::kDeleteProduct, ids_of(request.Ids), "del_p")};
}

// ---- import_p -----------------------------------------------------------------------

// A product is known by its number: an existing one (the row read last, when
// the number was given twice) is updated, a new one inserted. Stops at the
// first failure; the records before it stay written.
std::int32_t import_products(db::Pool& db, const std::vector<p_sap>& products) {
  for (const p_sap& product : products) {
    std::int32_t id = 0;
    if (!last_matching_id(db, sql::kSelectProductIdsByNumber, {product.P_id}, product.P_id, id)) return kRefused;
    const db::Result error = id != 0 ? db.exec(sql::kUpdateProduct, {product.P_id, product.P_name, id})
                                     : db.exec(sql::kInsertProduct, {product.P_id, product.P_name});
    if (error) {
      log::info("import_p Exec Error:", *error);
      return kRefused;
    }
  }
  return kDone;
}

import_p_resp import_product_list(const server::Call& call, const import_p_Req& request) {
  return import_p_resp{request.Data ? import_products(call.db(), *request.Data) : kDone};
}

// ---- export_sap ---------------------------------------------------------------------

// The export file, truncated, with its byte-order mark (which spreadsheet
// programs need to read UTF-8); nullopt, logged, when it can't be opened.
std::optional<exports::CsvWriter> open_product_file(const std::filesystem::path& path) {
  std::string error;
  std::optional<exports::CsvWriter> csv = exports::CsvWriter::create(path, error);
  if (!csv) {
    log::error("export_sap open file err:", error);
    return std::nullopt;
  }
  csv->write_bom();
  return csv;
}

void close_product_file(exports::CsvWriter& csv) {
  std::string error;
  if (!csv.finish(error)) log::error("export_sap write file err:", error);
}

// What a refused operator gets, and what a failed select leaves.
void write_empty_product_file(const std::filesystem::path& path) {
  if (std::optional<exports::CsvWriter> csv = open_product_file(path)) close_product_file(*csv);
}

// The header and the products of the filter, oldest first, written as the
// select returns them, so that the service's memory doesn't grow with the
// catalogue. A select that fails, even part way, leaves the file as a refusal
// does: the byte-order mark alone.
void write_product_file(db::Pool& db, const get_p_Req& request, const std::filesystem::path& path) {
  std::optional<exports::CsvWriter> csv = open_product_file(path);
  if (!csv) return;
  csv->write_record({"产品编号", "产品名称"});
  const db::Filter filter = product_filter(request);
  const db::Statement statement =
      db::ordered_select(db.dialect(), sql::kSelectProductsForExport, filter, sql::kExportProductsOrder);
  const db::Result failure = db.query(statement, [&](db::Row& row) {
    const p_sap product = read_product(row);
    if (row.error()) {
      log::error("export_sap scan Error", *row.error());
      return;
    }
    csv->write_record({product.P_id, product.P_name});
  });
  close_product_file(*csv);
  if (failure) {
    log::error("export_sap Query err:%v", *failure);
    write_empty_product_file(path);
  }
}

}  // namespace

server::Response get_p(const server::Call& call) { return server::run_json_handler(kGetP, call, list_products); }

server::Response post_p(const server::Call& call) { return server::run_json_handler(kPostP, call, post_product); }

server::Response del_p(const server::Call& call) { return server::run_json_handler(kDelP, call, delete_products); }

server::Response import_p(const server::Call& call) {
  return server::run_json_handler(kImportP, call, import_product_list);
}

// The file is made before the body is read: without an export directory the
// request ends with no reply at all. A refused operator or a failed select
// still gets a file, holding only the byte-order mark.
server::Response export_sap(const server::Call& call) {
  server::write_begin_line(kExportSap);
  exports::ExportFile file;
  std::string error;
  if (!exports::create_export_file(
          exports::export_dir(call.services.module_path), call.start_ns, "csv", file, error,
          exports::StoreLimits{call.services.export_max_files, call.services.export_max_bytes})) {
    print_line(error);
    log::error("export_sap create file err:", error);
    return server::Response{};
  }
  const get_p_Req request = json::decode<get_p_Req>(call.request.body);
  if (server::operator_allowed(server::Check::Operator, request.OpUser, request.OpUserUuid)) {
    write_product_file(call.db(), request, file.path);
  } else {
    write_empty_product_file(file.path);
  }
  server::Response response = server::json_response(json::encode(exports::download_file_Resp{file.name}));
  server::write_end_line(kExportSap, call);
  return response;
}

}  // namespace zu::reference
