/*
 * Runs the statements on products, standard processes and repair states against a db::Pool, for
 * the handlers of the reference data. Reads go through db::read_listing or db.query, with readers
 * that turn each db::Row into a record by column position; most row-reading paths log or skip
 * unreadable rows. Every change goes through write_recorded: in one transaction it finds the row,
 * reads it before, writes, reads it again, and adds an audit row when the JSON of the two reads
 * differs. Imports find their row with last_matching_id and then update it or insert a new one.
 * Deletions of several rows run one transaction per identifier, in the given order.
 */
#include "reference/storage.hpp"

#include <optional>

#include "audit/trail.hpp"
#include "base/console.hpp"
#include "base/log.hpp"
#include "db/listing.hpp"
#include "reference/sql.hpp"

namespace zu::reference {

constexpr db::ListingSpec kProductListing{
    .log_name = "get_p", .table = sql::kProductTable, .columns = sql::kProductColumns, .order = sql::kProductListOrder};

// Unlike kProductListing, this spec sets print_statements, so the two listings differ only in
// table, columns and that flag.
constexpr db::ListingSpec kProcessListing{.log_name = "get_process",
                                          .table = sql::kProcessTable,
                                          .columns = sql::kProcessColumns,
                                          .order = sql::kProcessListOrder,
                                          .print_statements = true};

// The listing and the export both build their condition here, so a page and an export with the
// same filter select the same products: the number is matched on p_id, the name on p_name.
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

// The export orders by [ID] ASC, oldest first, while the listing pages run newest first.
db::Statement product_export_statement(db::Dialect dialect, const ProductFilter& filter) {
  return db::ordered_select(dialect, sql::kSelectProductsForExport, product_conditions(filter),
                            sql::kExportProductsOrder);
}

// Unlike the product export, this one orders newest first, the same way as the process listing.
db::Statement process_export_statement(db::Dialect dialect, const ProcessFilter& filter) {
  return db::ordered_select(dialect, sql::kSelectProcessesForExport, process_conditions(filter),
                            sql::kExportProcessesOrder);
}

// Built by appending the filter's where_clause to the DISTINCT select rather than through
// ordered_select, so no dialect is needed and the numbers come back in no set order.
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

// The indexes follow the column order of kProductColumns and kSelectProductById; a change to
// either column list must be matched here. Callers check row.error() after this returns.
Product read_product(db::Row& row) {
  Product product;
  product.id = row.integer_or_zero(0);
  product.product_id = row.text_or_empty(1);
  product.product_name = row.text_or_empty(2);
  return product;
}

// Indexes 0 to 4 follow kProcessColumns and kSelectProcessById; the hours are read as text, as
// stored.
StandardProcess read_process(db::Row& row) {
  StandardProcess process;
  process.id = row.integer_or_zero(0);
  process.product_id = row.text_or_empty(1);
  process.product_name = row.text_or_empty(2);
  process.process_name = row.text_or_empty(3);
  process.process_hours = row.text_or_empty(4);
  return process;
}

// Only the statement text is printed, never its parameters.
db::Result exec_printed(db::Executor& db, std::string_view statement, const db::Params& params, bool print) {
  if (print) print_line(statement);
  return db.exec(statement, params);
}

// The deletions of many rows go one row at a time, each statement and
// identifier printed first.
std::function<db::Result(db::Executor&, std::int32_t&)> deleting(std::string_view statement) {
  // Its signature matches WriteRow, so it is passed straight to write_recorded as the write step.
  // The printed line is the statement followed by the id, e.g. "DELETE FROM [sap] WHERE [ID] = ?
  // 7". The view is captured, so the statement text must outlive the function; the sql:: constants
  // given here are static.
  return [statement](db::Executor& tx, std::int32_t& id) {
    print_line(std::string(statement) + " " + std::to_string(id));
    return tx.exec(statement, {id});
  };
}

db::Result select_processes(db::Pool& db, std::string_view statement, const db::Params& params,
                            std::string_view log_name, const OnProcess& on_process) {
  // Each row is read before its error is checked; a bad row is logged and skipped, and the query
  // goes on. Row errors never reach the returned result, which is the query's own.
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

// ---- changes recorded in the audit trail -------------------------------------------

// The rows of one table as the audit trail records them.
template <class Record>
struct AuditedRows {
  // The name written to the audit row as the entity; the three tables use their table names.
  std::string_view entity;
  // The select of one row by [ID], run both before and after the write.
  std::string_view select_by_id;
  Record (*read)(db::Row&);
  // The audit key of a record: the product number for products and processes, the text for repair
  // states.
  std::string (*key)(const Record&);
};

template <class Record>
db::Result read_record(db::Executor& db, const AuditedRows<Record>& rows, std::int32_t id, std::optional<Record>& out) {
  // Reset first, so a missing row leaves nullopt, which write_recorded treats as "no such row".
  out.reset();
  db::Result row_error;
  const db::Result error = db.query(rows.select_by_id, {id}, [&](db::Row& row) {
    Record record = rows.read(row);
    if (row.error()) {
      row_error = row.error();
      return;
    }
    out = std::move(record);
  });
  // A failed query outranks an unreadable row.
  return error ? error : row_error;
}

template <class Record>
std::optional<std::string> record_json(const std::optional<Record>& record) {
  // A missing row encodes as nullopt, so comparing the two encodings also tells creation and
  // deletion apart from an unchanged row.
  if (!record) return std::nullopt;
  return json::encode(*record);
}

// Sets `id` to the row the change is about, 0 for a row it will create.
using FindRow = std::function<db::Result(db::Executor& tx, std::int32_t& id)>;
// Writes the change to row `id`; one that creates a row sets `id` to it.
using WriteRow = std::function<db::Result(db::Executor& tx, std::int32_t& id)>;

// Inserts a row and answers its ID.
db::Result insert_row(db::Executor& tx, std::string_view insert, const db::Params& params, std::int32_t& id,
                      bool print = false) {
  if (print) print_line(insert);
  return db::insert_returning_id(tx, insert, params, id);
}

// One change of one row and its audit row, in one transaction. A change of
// a row that exists (or may) takes the chain's lock first: changes of one row
// then follow one another, each `before` the `after` of the one before. A
// plain creation has no `before` and takes the lock only to record, so slow
// inserts don't wait for each other. A change that leaves the row as it was
// (or finds no row) records nothing.
template <class Record>
db::Result write_recorded(db::Pool& db, const AuditedRows<Record>& rows, const audit::Actor& actor, const FindRow& find,
                          const WriteRow& write, bool creates_only = false) {
  return db.transaction([&](db::Transaction& tx) -> db::Result {
    // The lock is taken before find, so two changes of one row cannot both read the same `before`.
    if (!creates_only) {
      if (db::Result error = audit::lock_chain(tx)) return error;
    }
    // 0 stands for "no row yet"; find replaces it with the row's ID, or leaves 0 when nothing
    // matched.
    std::int32_t id = 0;
    if (db::Result error = find(tx, id)) return error;
    std::optional<Record> before;
    // With id 0 there is no row to read, so `before` stays empty and the write must insert.
    if (id != 0) {
      if (db::Result error = read_record(tx, rows, id, before)) return error;
    }
    // An insert sets id to the new row here, which the `after` read below depends on.
    if (db::Result error = write(tx, id)) return error;
    std::optional<Record> after;
    // After a deletion the read finds nothing, so `after` is empty.
    if (db::Result error = read_record(tx, rows, id, after)) return error;
    std::optional<std::string> before_json = record_json(before), after_json = record_json(after);
    // Covers an unchanged row and also a change whose row did not exist before or after, e.g. an
    // update or delete of a missing id: no audit row and no error.
    if (before_json == after_json) return std::nullopt;
    // A deletion has no `after`, so its key comes from `before`; the early return above guarantees
    // at least one of them is set.
    const Record& known = after ? *after : *before;
    return audit::record(tx, {audit::row_change(actor, std::string(rows.entity), std::to_string(id), rows.key(known),
                                                std::move(before_json), std::move(after_json))});
  });
}

// Ignores the executor and hands back the ID it was given, for changes whose row the caller
// already knows.
FindRow known_row(std::int32_t id) {
  return [id](db::Executor&, std::int32_t& out) -> db::Result {
    out = id;
    return std::nullopt;
  };
}

// Always answers 0, so write_recorded reads no `before` and the write must create the row.
const FindRow kNewRow = known_row(0);

template <class Record>
db::Result create_recorded(db::Pool& db, const AuditedRows<Record>& rows, const audit::Actor& actor,
                           const WriteRow& insert) {
  // Passes creates_only, so no chain lock is taken before the insert.
  return write_recorded(db, rows, actor, kNewRow, insert, true);
}

std::string product_key(const Product& product) { return product.product_id; }
std::string process_key(const StandardProcess& process) { return process.product_id; }
std::string repair_state_key(const RepairState& state) { return state.repair_state; }

RepairState read_repair_state(db::Row& row) { return RepairState{row.integer_or_zero(0), row.text_or_empty(1)}; }

const AuditedRows<Product> kAuditedProducts{"sap", sql::kSelectProductById, read_product, product_key};
const AuditedRows<StandardProcess> kAuditedProcesses{"process", sql::kSelectProcessById, read_process, process_key};
const AuditedRows<RepairState> kAuditedRepairStates{"rs", sql::kSelectRepairStateById, read_repair_state,
                                                    repair_state_key};

// Finds the ID a lookup names last (0 when none), for the imports.
FindRow last_match(std::string_view lookup, db::Params params, std::string key) {
  // A lookup failure becomes a db::Error so the transaction stops; the details are already logged
  // by last_matching_id.
  return [lookup, params = std::move(params), key = std::move(key)](db::Executor& tx, std::int32_t& id) -> db::Result {
    if (!last_matching_id(tx, lookup, params, key, id)) return db::Error{"lookup failed", ""};
    return std::nullopt;
  };
}

}  // namespace

// Every readable row overwrites id, so the result is the last row the select returns; with ORDER
// BY [ID] and rows 3, 8 and 12 it is 12.
bool last_matching_id(db::Executor& db, std::string_view lookup, const db::Params& params, const std::string& key,
                      std::int32_t& id) {
  // Starts at 0 so a lookup without rows answers "none".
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
  // The query's error is checked before the row error, so only one of them is logged.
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
  // The returned count is the filter's total, not the number of rows on the page.
  return db::read_listing(db, kProductListing, product_conditions(filter), index, count, out, read_product);
}

db::Result product_number_taken(db::Pool& db, const std::string& number, bool& taken) {
  taken = false;
  // Any returned row sets taken; no rows leave it false. The number is compared exactly.
  return db.query(sql::kSelectProductIdsByNumber, {number}, [&](db::Row&) { taken = true; });
}

db::Result insert_product(db::Pool& db, const Product& product, const audit::Actor& actor, bool print) {
  // Inserted without the chain lock; the ID filled in by insert_row names the row in its audit
  // entry.
  return create_recorded(db, kAuditedProducts, actor, [&](db::Executor& tx, std::int32_t& id) {
    return insert_row(tx, sql::kInsertProduct, {product.product_id, product.product_name}, id, print);
  });
}

db::Result update_product(db::Pool& db, std::int32_t id, const Product& product, const audit::Actor& actor,
                          bool print) {
  // The ID comes from the caller, and the write ignores the id handed to it. An id without a row
  // updates nothing and records nothing, yet returns success.
  return write_recorded(db, kAuditedProducts, actor, known_row(id), [&](db::Executor& tx, std::int32_t&) {
    return exec_printed(tx, sql::kUpdateProduct, {product.product_id, product.product_name, id}, print);
  });
}

// With the lock held, the newest row carrying the number is found; 0 means none, so a row is
// inserted. Otherwise that row gets both number and name. Imports are never printed.
db::Result import_product(db::Pool& db, const Product& product, const audit::Actor& actor) {
  return write_recorded(db, kAuditedProducts, actor,
                        last_match(sql::kSelectProductIdsByNumber, {product.product_id}, product.product_id),
                        [&](db::Executor& tx, std::int32_t& id) {
                          if (id == 0) {
                            return insert_row(tx, sql::kInsertProduct, {product.product_id, product.product_name}, id);
                          }
                          return tx.exec(sql::kUpdateProduct, {product.product_id, product.product_name, id});
                        });
}

db::Result delete_products(db::Pool& db, const std::vector<std::int32_t>& ids, const audit::Actor& actor) {
  // Each id gets its own transaction, so an error at a later id stops the loop but leaves the rows
  // already deleted.
  for (const std::int32_t id : ids) {
    if (db::Result error = write_recorded(db, kAuditedProducts, actor, known_row(id), deleting(sql::kDeleteProduct))) {
      return error;
    }
  }
  return std::nullopt;
}

db::Result for_each_product(db::Pool& db, const ProductFilter& filter,
                            const std::function<void(const Product& product, db::Row& row)>& on_product) {
  // The row is handed over with the record so the caller can check row.error(); nothing is checked
  // or skipped here.
  return db.query(product_export_statement(db.dialect(), filter),
                  [&](db::Row& row) { on_product(read_product(row), row); });
}

// ---- standard processes -----------------------------------------------------------

std::int32_t read_process_page(db::Pool& db, const ProcessFilter& filter, std::int32_t index, std::int32_t count,
                               json::List<StandardProcess>& out) {
  return db::read_listing(db, kProcessListing, process_conditions(filter), index, count, out, read_process);
}

db::Result import_process(db::Pool& db, const StandardProcess& p, const audit::Actor& actor) {
  // Matched on product number and process name together; a match is rewritten whole, including the
  // product number and name.
  return write_recorded(
      db, kAuditedProcesses, actor,
      last_match(sql::kSelectProcessIdsByPair, {p.product_id, p.process_name}, p.product_id),
      [&](db::Executor& tx, std::int32_t& id) {
        if (id == 0) {
          return insert_row(tx, sql::kInsertProcess, {p.product_id, p.product_name, p.process_name, p.process_hours},
                            id);
        }
        return tx.exec(sql::kUpdateWholeProcess, {p.product_id, p.product_name, p.process_name, p.process_hours, id});
      });
}

db::Result update_process_and_hours(db::Pool& db, const StandardProcess& p, const audit::Actor& actor) {
  // p.id picks the row and only the process name and hours of p are written; its product fields
  // are ignored.
  return write_recorded(db, kAuditedProcesses, actor, known_row(p.id), [&](db::Executor& tx, std::int32_t&) {
    return tx.exec(sql::kUpdateProcessAndHours, {p.process_name, p.process_hours, p.id});
  });
}

db::Result delete_processes(db::Pool& db, const std::vector<std::int32_t>& ids, const audit::Actor& actor) {
  for (const std::int32_t id : ids) {
    if (db::Result error = write_recorded(db, kAuditedProcesses, actor, known_row(id), deleting(sql::kDeleteProcess))) {
      return error;
    }
  }
  return std::nullopt;
}

db::Result processes_of_product(db::Pool& db, const std::string& number, std::string_view log_name,
                                const OnProcess& on_process) {
  // The fixed text is printed without the number it is run with.
  print_line(sql::kSelectProcessesOfProduct);
  return select_processes(db, sql::kSelectProcessesOfProduct, {number}, log_name, on_process);
}

db::Result for_each_process(db::Pool& db, const ProcessFilter& filter, std::string_view log_name,
                            const OnProcess& on_process) {
  // The printed text is the built statement, conditions included, but without the parameter
  // values.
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
  // Not printed; DISTINCT names for one exact product number, in no set order.
  return select_texts(db, sql::kSelectProcessProductNames, {number}, "get_p_name", on_name);
}

// ---- repair states -----------------------------------------------------------------

db::Result for_each_repair_state(db::Pool& db, const std::string& like,
                                 const std::function<void(RepairState state)>& on_state) {
  return db.query(repair_states_statement(db.dialect(), like), [&](db::Row& row) {
    RepairState state;
    state.id = row.integer_or_zero(0);
    state.repair_state = row.text_or_empty(1);
    // Unlike the process selects, unreadable rows are skipped without being logged.
    if (!row.error()) on_state(std::move(state));
  });
}

db::Result insert_repair_state(db::Pool& db, const std::string& text, const audit::Actor& actor) {
  // Recorded like a product insert, without the chain lock before the write.
  return create_recorded(db, kAuditedRepairStates, actor, [&](db::Executor& tx, std::int32_t& id) {
    return insert_row(tx, sql::kInsertRepairState, {text}, id);
  });
}

db::Result rename_repair_state(db::Pool& db, std::int32_t id, const std::string& text, const audit::Actor& actor) {
  // A missing id changes nothing, records nothing and still returns success.
  return write_recorded(db, kAuditedRepairStates, actor, known_row(id), [&](db::Executor& tx, std::int32_t&) {
    return tx.exec(sql::kUpdateRepairState, {text, id});
  });
}

db::Result delete_repair_state(db::Pool& db, std::int32_t id, const audit::Actor& actor) {
  // The deleted ID is the one known_row hands to the write step, which is the id passed in.
  return write_recorded(db, kAuditedRepairStates, actor, known_row(id),
                        [](db::Executor& tx, std::int32_t& row) { return tx.exec(sql::kDeleteRepairState, {row}); });
}

}  // namespace zu::reference
