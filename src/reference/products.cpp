// The product catalogue, table `sap`: listing, single writes, deletion, bulk
// import and the CSV export.
#include <filesystem>
#include <optional>
#include <vector>

#include "base/console.hpp"
#include "base/log.hpp"
#include "exports/csv_writer.hpp"
#include "exports/workbook_export.hpp"
#include "handler/replies.hpp"
#include "reference/handlers.hpp"
#include "reference/records.hpp"
#include "reference/storage.hpp"

namespace zu::reference {

namespace {

constexpr handler::HandlerSpec kGetP{.log_name = "get_p"};
constexpr handler::HandlerSpec kPostP{.log_name = "post_p"};
constexpr handler::HandlerSpec kDelP{.log_name = "del_p"};
// One product import at a time.
handler::BusyFlag g_product_import;
const handler::HandlerSpec kImportP{.log_name = "import_p", .busy = &g_product_import};
constexpr handler::HandlerSpec kExportSap{.log_name = "export_sap"};

enum ProductOperation : std::int32_t { kAddProduct = 1, kEditProduct = 2 };

ProductFilter filter_of(const ProductListRequest& request) {
  return ProductFilter{request.product_id, request.product_name};
}

std::vector<std::int32_t> ids_of(const json::List<Product>& products) {
  std::vector<std::int32_t> ids;
  if (products) {
    for (const Product& product : *products) ids.push_back(product.id);
  }
  return ids;
}

// ---- get_p --------------------------------------------------------------------------

ProductListReply list_products(const handler::Call& call, const ProductListRequest& request) {
  ProductListReply reply;
  reply.total = read_product_page(call.db(), filter_of(request), request.index, request.count, reply.data);
  return reply;
}

// ---- post_p -------------------------------------------------------------------------

// kDone when no product has this number, kNotDone when one has, kRefused
// when the lookup failed.
std::int32_t number_is_free(db::Pool& db, const std::string& number) {
  bool taken = false;
  if (db::Result error = product_number_taken(db, number, taken)) {
    log::error("post_p get sap cnt err:%v", *error);
    return kRefused;
  }
  return taken ? kNotDone : kDone;
}

std::int32_t write_product(db::Pool& db, const ProductWriteRequest& request) {
  const audit::Actor actor{request.operator_name, "post_p"};
  if (request.operation == kEditProduct && request.id == 0) {
    log::info("post_p sap req id ==0");
    return kRefused;
  }
  const Product product{request.id, request.product_id, request.product_name};
  db::Result error;
  if (request.operation == kAddProduct) {
    if (const std::int32_t free = number_is_free(db, request.product_id); free != kDone) return free;
    error = insert_product(db, product, actor, true);
  } else if (request.operation == kEditProduct) {
    // No duplicate test: an edit may give two products one number.
    error = update_product(db, request.id, product, actor, true);
  } else {
    return kRefused;
  }
  if (error) {
    log::info("post_p Exec Error:", *error);
    return kRefused;
  }
  return kDone;
}

WriteReply post_product(const handler::Call& call, const ProductWriteRequest& request) {
  return WriteReply{write_product(call.db(), request)};
}

// ---- del_p --------------------------------------------------------------------------

// In order; stops at the first failure, leaving earlier deletions done.
DeleteReply delete_product_list(const handler::Call& call, const ProductDeleteRequest& request) {
  if (db::Result error = delete_products(call.db(), ids_of(request.ids), {request.operator_name, "del_p"})) {
    log::info("del_p Exec Error:", *error);
    return DeleteReply{kRefused};
  }
  return DeleteReply{kDone};
}

// ---- import_p -----------------------------------------------------------------------

// A product is known by its number: an existing one (the row read last, when
// the number was given twice) is updated, a new one inserted. Stops at the
// first failure; the records before it stay written.
std::int32_t import_products(db::Pool& db, const std::vector<Product>& products, const audit::Actor& actor) {
  for (const Product& product : products) {
    if (const db::Result error = import_product(db, product, actor)) {
      log::info("import_p Exec Error:", *error);
      return kRefused;
    }
  }
  return kDone;
}

ImportReply import_product_list(const handler::Call& call, const ProductImportRequest& request) {
  return ImportReply{request.data ? import_products(call.db(), *request.data, {request.operator_name, "import_p"})
                                  : kDone};
}

// ---- export_sap ---------------------------------------------------------------------

// The header and the products of the filter, oldest first, written as the
// select returns them, so that the service's memory doesn't grow with the
// catalogue.
db::Result write_products(const handler::Call& call, const ProductListRequest& request, exports::CsvWriter& csv) {
  csv.write_record({"产品编号", "产品名称"});
  return for_each_product(call.db(), filter_of(request), [&](const Product& product, db::Row& row) {
    if (row.error()) {
      log::error("export_sap scan Error", *row.error());
      return;
    }
    csv.write_record({product.product_id, product.product_name});
  });
}

}  // namespace

http::Response get_p(const handler::Call& call) { return handler::run_json_handler(kGetP, call, list_products); }

http::Response post_p(const handler::Call& call) { return handler::run_json_handler(kPostP, call, post_product); }

http::Response del_p(const handler::Call& call) { return handler::run_json_handler(kDelP, call, delete_product_list); }

http::Response import_p(const handler::Call& call) {
  return handler::run_json_handler(kImportP, call, import_product_list);
}

// A refused operator, or a select that fails, still gets a file holding only
// the byte-order mark; without an export file the reply is empty.
http::Response export_sap(const handler::Call& call) {
  return exports::run_csv_export(kExportSap, call, write_products);
}

}  // namespace zu::reference
