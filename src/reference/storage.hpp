#pragma once
// Every statement on tables `sap` (products), `process` (standard processes)
// and `rs` (repair states), run here for the handlers of the reference data.
// Statements that the service has always shown on standard output are
// printed here before they run.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "audit/trail.hpp"
#include "db/listing.hpp"
#include "db/pool.hpp"
#include "reference/records.hpp"

namespace zu::reference {

// ---- shared ---------------------------------------------------------------------

// The identifier of the row read last by a look-up (0 when none). False when
// the select fails or a row cannot be read; that is logged with the
// look-up's text and `key` (the record's product number).
bool last_matching_id(db::Executor& db, std::string_view lookup, const db::Params& params, const std::string& key,
                      std::int32_t& id);

// ---- products --------------------------------------------------------------------

struct ProductFilter {
  std::string number;  // contains, on p_id
  std::string name;    // contains, on p_name
};

// The product listing, its condition and the export's select (newest last).
extern const db::ListingSpec kProductListing;
db::Filter product_conditions(const ProductFilter& filter);
db::Statement product_export_statement(db::Dialect dialect, const ProductFilter& filter);

// Page `index` of `count` products, newest first; the total of the filter.
std::int32_t read_product_page(db::Pool& db, const ProductFilter& filter, std::int32_t index, std::int32_t count,
                               json::List<Product>& out);
// Whether a product has this number.
db::Result product_number_taken(db::Pool& db, const std::string& number, bool& taken);

// The changes below each run in a transaction of their own together with
// their row in the audit trail (by `actor`); a change that leaves its row as
// it was records nothing. `print` puts the statement on standard output.
db::Result insert_product(db::Pool& db, const Product& product, const audit::Actor& actor, bool print = false);
db::Result update_product(db::Pool& db, std::int32_t id, const Product& product, const audit::Actor& actor,
                          bool print = false);
// An imported product: the newest one with its number is updated, or a new
// one inserted.
db::Result import_product(db::Pool& db, const Product& product, const audit::Actor& actor);
// Deletes one row at a time in order, each statement and identifier printed
// first; stops at the first failure, which is the result.
db::Result delete_products(db::Pool& db, const std::vector<std::int32_t>& ids, const audit::Actor& actor);
// Every product of the filter, oldest first, as the select returns them.
db::Result for_each_product(db::Pool& db, const ProductFilter& filter,
                            const std::function<void(const Product& product, db::Row& row)>& on_product);

// ---- standard processes -----------------------------------------------------------

struct ProcessFilter {
  std::string product_number;
  std::string product_name;
  std::string process_name;
};

// The process listing, its condition, the export's select (newest first) and
// the select of the distinct product numbers containing `like`.
extern const db::ListingSpec kProcessListing;
db::Filter process_conditions(const ProcessFilter& filter);
db::Statement process_export_statement(db::Dialect dialect, const ProcessFilter& filter);
db::Statement process_product_numbers_statement(const std::string& like);

std::int32_t read_process_page(db::Pool& db, const ProcessFilter& filter, std::int32_t index, std::int32_t count,
                               json::List<StandardProcess>& out);
// Changes recorded as the products' are. An imported process updates the
// newest catalogue row of its product number and process name, or is added.
db::Result import_process(db::Pool& db, const StandardProcess& process, const audit::Actor& actor);
// A single edit changes the process and its hours, never the product.
db::Result update_process_and_hours(db::Pool& db, const StandardProcess& process, const audit::Actor& actor);
db::Result delete_processes(db::Pool& db, const std::vector<std::int32_t>& ids, const audit::Actor& actor);

// Selects of whole catalogue rows hand each readable row to `on_process`;
// rows that cannot be read are logged as "<log_name> scan Error" and skipped.
using OnProcess = std::function<void(StandardProcess process)>;
// The processes of one product, newest first (the statement printed).
db::Result processes_of_product(db::Pool& db, const std::string& number, std::string_view log_name,
                                const OnProcess& on_process);
// Every process of the filter, newest first (the statement printed).
db::Result for_each_process(db::Pool& db, const ProcessFilter& filter, std::string_view log_name,
                            const OnProcess& on_process);
// The distinct product numbers of the catalogue containing `like` (the
// statement printed); unreadable rows are logged as "get_p_id_options scan Error".
db::Result process_product_numbers(db::Pool& db, const std::string& like,
                                   const std::function<void(std::string number)>& on_number);
// The product names given to a product number; unreadable rows are logged as
// "get_p_name scan Error".
db::Result process_product_names(db::Pool& db, const std::string& number,
                                 const std::function<void(std::string name)>& on_name);

// ---- repair states -----------------------------------------------------------------

// Most recently added first; a non-empty `like` keeps the entries whose text
// contains it. Unreadable rows are skipped.
db::Statement repair_states_statement(db::Dialect dialect, const std::string& like);
db::Result for_each_repair_state(db::Pool& db, const std::string& like,
                                 const std::function<void(RepairState state)>& on_state);
// Changes recorded as the products' are.
db::Result insert_repair_state(db::Pool& db, const std::string& text, const audit::Actor& actor);
db::Result rename_repair_state(db::Pool& db, std::int32_t id, const std::string& text, const audit::Actor& actor);
db::Result delete_repair_state(db::Pool& db, std::int32_t id, const audit::Actor& actor);

}  // namespace zu::reference
