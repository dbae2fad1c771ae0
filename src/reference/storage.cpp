#include "reference/storage.hpp"

#include "base/console.hpp"
#include "base/log.hpp"
#include "db/listing.hpp"
#include "reference/sql.hpp"

namespace zu::reference {

constexpr db::ListingSpec kProductListing{
    .log_name = "get_p", .table = sql::kProductTable, .columns = sql::kProductColumns, .order = sql::kProductListOrder};

constexpr db::ListingSpec kProcessListing{.log_name = "get_process",
                                          .table = sql::kProcessTable,
                                          .columns = sql::kProcessColumns,
                                          .order = sql::kProcessListOrder,
                                          .print_statements = true};

db::Filter product_conditions(const ProductFilter& filter) {
  db::Filter conditions;
  conditions.contains("p_id", filter.number).contains("p_name", filter.name);
  return conditions;
}

db::Filter process_conditions(const ProcessFilter& filter) {
  db::Filter conditions;
  conditions.contains("p_id", filter.product_number)
      .contains("p_name", filter.product_name)
      .contains("process_name", filter.process_name);
  return conditions;
}

db::Statement product_export_statement(db::Dialect dialect, const ProductFilter& filter) {
  return db::ordered_select(dialect, sql::kSelectProductsForExport, product_conditions(filter),
                            sql::kExportProductsOrder);
}

db::Statement process_export_statement(db::Dialect dialect, const ProcessFilter& filter) {
  return db::ordered_select(dialect, sql::kSelectProcessesForExport, process_conditions(filter),
                            sql::kExportProcessesOrder);
}

db::Statement process_product_numbers_statement(const std::string& like) {
  db::Filter filter;
  filter.contains("p_id", like);
  return {std::string(sql::kSelectProcessProductNumbers) + filter.where_clause(), filter.params()};
}

db::Statement repair_states_statement(db::Dialect dialect, const std::string& like) {
  db::Filter filter;
  filter.contains("rs", like);
  return db::ordered_select(dialect, sql::kSelectRepairStates, filter, sql::kRepairStatesOrder);
}

namespace {

Product read_product(db::Row& row) {
  Product product;
  product.id = row.integer_or_zero(0);
  product.product_id = row.text_or_empty(1);
  product.product_name = row.text_or_empty(2);
  return product;
}

StandardProcess read_process(db::Row& row) {
  StandardProcess process;
  process.id = row.integer_or_zero(0);
  process.product_id = row.text_or_empty(1);
  process.product_name = row.text_or_empty(2);
  process.process_name = row.text_or_empty(3);
  process.process_hours = row.text_or_empty(4);
  return process;
}

db::Result exec_printed(db::Pool& db, std::string_view statement, const db::Params& params, bool print) {
  if (print) print_line(statement);
  return db.exec(statement, params);
}

db::Result delete_one_by_one(db::Pool& db, std::string_view statement, const std::vector<std::int32_t>& ids) {
  for (const std::int32_t id : ids) {
    print_line(std::string(statement) + " " + std::to_string(id));
    if (db::Result error = db.exec(statement, {id})) return error;
  }
  return std::nullopt;
}

db::Result select_processes(db::Pool& db, std::string_view statement, const db::Params& params,
                            std::string_view log_name, const OnProcess& on_process) {
  return db.query(statement, params, [&](db::Row& row) {
    StandardProcess process = read_process(row);
    if (row.error()) {
      log::error("%s scan Error %v", log_name, *row.error());
      return;
    }
    on_process(std::move(process));
  });
}

// A select of one text column, logging unreadable rows as "<log_name> scan Error".
db::Result select_texts(db::Pool& db, std::string_view statement, const db::Params& params, std::string_view log_name,
                        const std::function<void(std::string text)>& on_text) {
  return db.query(statement, params, [&](db::Row& row) {
    std::string text = row.text_or_empty(0);
    if (row.error()) {
      log::error("%s scan Error %v", log_name, *row.error());
      return;
    }
    on_text(std::move(text));
  });
}

}  // namespace

bool last_matching_id(db::Pool& db, std::string_view lookup, const db::Params& params, const std::string& key,
                      std::int32_t& id) {
  id = 0;
  db::Result row_error;
  const db::Result error = db.query(lookup, params, [&](db::Row& row) {
    if (row_error) return;  // the import stops at the first unreadable row
    const std::int32_t read = row.integer_or_zero(0);
    if (row.error()) {
      row_error = row.error();
      return;
    }
    id = read;
  });
  if (error) {
    log::error("%s %s err:%v", lookup, key, *error);
    return false;
  }
  if (row_error) {
    log::error("%s %s scan err:%v", lookup, key, *row_error);
    return false;
  }
  return true;
}

// ---- products --------------------------------------------------------------------

std::int32_t read_product_page(db::Pool& db, const ProductFilter& filter, std::int32_t index, std::int32_t count,
                               json::List<Product>& out) {
  return db::read_listing(db, kProductListing, product_conditions(filter), index, count, out, read_product);
}

db::Result product_number_taken(db::Pool& db, const std::string& number, bool& taken) {
  taken = false;
  return db.query(sql::kSelectProductIdsByNumber, {number}, [&](db::Row&) { taken = true; });
}

bool newest_product_with_number(db::Pool& db, const std::string& number, std::int32_t& id) {
  return last_matching_id(db, sql::kSelectProductIdsByNumber, {number}, number, id);
}

db::Result insert_product(db::Pool& db, const Product& product, bool print) {
  return exec_printed(db, sql::kInsertProduct, {product.product_id, product.product_name}, print);
}

db::Result update_product(db::Pool& db, std::int32_t id, const Product& product, bool print) {
  return exec_printed(db, sql::kUpdateProduct, {product.product_id, product.product_name, id}, print);
}

db::Result delete_products(db::Pool& db, const std::vector<std::int32_t>& ids) {
  return delete_one_by_one(db, sql::kDeleteProduct, ids);
}

db::Result for_each_product(db::Pool& db, const ProductFilter& filter,
                            const std::function<void(const Product& product, db::Row& row)>& on_product) {
  return db.query(product_export_statement(db.dialect(), filter),
                  [&](db::Row& row) { on_product(read_product(row), row); });
}

// ---- standard processes -----------------------------------------------------------

std::int32_t read_process_page(db::Pool& db, const ProcessFilter& filter, std::int32_t index, std::int32_t count,
                               json::List<StandardProcess>& out) {
  return db::read_listing(db, kProcessListing, process_conditions(filter), index, count, out, read_process);
}

bool newest_process(db::Pool& db, const StandardProcess& process, std::int32_t& id) {
  return last_matching_id(db, sql::kSelectProcessIdsByPair, {process.product_id, process.process_name},
                          process.product_id, id);
}

db::Result insert_process(db::Pool& db, const StandardProcess& p) {
  return db.exec(sql::kInsertProcess, {p.product_id, p.product_name, p.process_name, p.process_hours});
}

db::Result update_whole_process(db::Pool& db, std::int32_t id, const StandardProcess& p) {
  return db.exec(sql::kUpdateWholeProcess, {p.product_id, p.product_name, p.process_name, p.process_hours, id});
}

db::Result update_process_and_hours(db::Pool& db, const StandardProcess& p) {
  return db.exec(sql::kUpdateProcessAndHours, {p.process_name, p.process_hours, p.id});
}

db::Result delete_processes(db::Pool& db, const std::vector<std::int32_t>& ids) {
  return delete_one_by_one(db, sql::kDeleteProcess, ids);
}

db::Result processes_of_product(db::Pool& db, const std::string& number, std::string_view log_name,
                                const OnProcess& on_process) {
  print_line(sql::kSelectProcessesOfProduct);
  return select_processes(db, sql::kSelectProcessesOfProduct, {number}, log_name, on_process);
}

db::Result for_each_process(db::Pool& db, const ProcessFilter& filter, std::string_view log_name,
                            const OnProcess& on_process) {
  const db::Statement statement = process_export_statement(db.dialect(), filter);
  print_line(statement.text);
  return select_processes(db, statement.text, statement.params, log_name, on_process);
}

db::Result process_product_numbers(db::Pool& db, const std::string& like,
                                   const std::function<void(std::string number)>& on_number) {
  const db::Statement statement = process_product_numbers_statement(like);
  print_line(statement.text);
  return select_texts(db, statement.text, statement.params, "get_p_id_options", on_number);
}

db::Result process_product_names(db::Pool& db, const std::string& number,
                                 const std::function<void(std::string name)>& on_name) {
  return select_texts(db, sql::kSelectProcessProductNames, {number}, "get_p_name", on_name);
}

// ---- repair states -----------------------------------------------------------------

db::Result for_each_repair_state(db::Pool& db, const std::string& like,
                                 const std::function<void(RepairState state)>& on_state) {
  return db.query(repair_states_statement(db.dialect(), like), [&](db::Row& row) {
    RepairState state;
    state.id = row.integer_or_zero(0);
    state.repair_state = row.text_or_empty(1);
    if (!row.error()) on_state(std::move(state));
  });
}

db::Result insert_repair_state(db::Pool& db, const std::string& text) {
  return db.exec(sql::kInsertRepairState, {text});
}

db::Result rename_repair_state(db::Pool& db, std::int32_t id, const std::string& text) {
  return db.exec(sql::kUpdateRepairState, {text, id});
}

db::Result delete_repair_state(db::Pool& db, std::int32_t id) { return db.exec(sql::kDeleteRepairState, {id}); }

}  // namespace zu::reference
