// The product catalogue, table `sap`: listing, single writes, deletion, bulk
// import and the CSV export.
#include <filesystem>
#include <optional>
#include <vector>

#include "exports/csv_writer.hpp"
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

constexpr handler::HandlerSpec kGetP{.log_name = "get_p"};
constexpr handler::HandlerSpec kPostP{.log_name = "post_p"};
constexpr handler::HandlerSpec kDelP{.log_name = "del_p"};
// One product import at a time.
handler::BusyFlag g_product_import;
const handler::HandlerSpec kImportP{.log_name = "import_p", .busy = &g_product_import};
constexpr handler::HandlerSpec kExportSap{.log_name = "export_sap"};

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

get_p_Resp list_products(const handler::Call& call, const get_p_Req& request) {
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

post_p_resp post_product(const handler::Call& call, const post_p_req& request) {
  return post_p_resp{write_product(call.db(), request)};
}

// ---- del_p --------------------------------------------------------------------------

del_p_resp delete_products(const handler::Call& call, const del_p_req& request) {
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

import_p_resp import_product_list(const handler::Call& call, const import_p_Req& request) {
  return import_p_resp{request.Data ? import_products(call.db(), *request.Data) : kDone};
}

// ---- export_sap ---------------------------------------------------------------------

// The header and the products of the filter, oldest first, written as the
// select returns them, so that the service's memory doesn't grow with the
// catalogue.
db::Result write_products(const handler::Call& call, const get_p_Req& request, exports::CsvWriter& csv) {
  csv.write_record({"产品编号", "产品名称"});
  db::Pool& db = call.db();
  const db::Filter filter = product_filter(request);
  const db::Statement statement =
      db::ordered_select(db.dialect(), sql::kSelectProductsForExport, filter, sql::kExportProductsOrder);
  return db.query(statement, [&](db::Row& row) {
    const p_sap product = read_product(row);
    if (row.error()) {
      log::error("export_sap scan Error", *row.error());
      return;
    }
    csv.write_record({product.P_id, product.P_name});
  });
}

}  // namespace

http::Response get_p(const handler::Call& call) { return handler::run_json_handler(kGetP, call, list_products); }

http::Response post_p(const handler::Call& call) { return handler::run_json_handler(kPostP, call, post_product); }

http::Response del_p(const handler::Call& call) { return handler::run_json_handler(kDelP, call, delete_products); }

http::Response import_p(const handler::Call& call) {
  return handler::run_json_handler(kImportP, call, import_product_list);
}

// A refused operator, or a select that fails, still gets a file holding only
// the byte-order mark; without an export file the reply is empty.
http::Response export_sap(const handler::Call& call) {
  return exports::run_csv_export(kExportSap, call, write_products);
}

}  // namespace zu::reference
