#pragma once
// Paged listings of a table (users, products, processes): a count under the
// listing's condition gives the total, then one page is read under the same
// condition and order. Failures are logged under the listing's name in the
// one form all listings share, and the caller replies with what was gathered.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "base/log.hpp"
#include "db/pool.hpp"

namespace zu::db {

struct ListingSpec {
  std::string_view log_name;  // "get_p": prefixes every message
  std::string_view table;
  std::string_view columns;       // neutral text, read in this order
  std::string_view order;         // the same for the skipped rows and the page
  bool print_statements = false;  // statement texts on standard output
  // Where rows are counted, filtered and skipped, when not `table`: a narrow
  // copy of the columns the condition and order use (see db::Page).
  std::string_view id_table = {};
};

// The statements count_listing and page_of_listing run, built apart from
// running them so a test can read any dialect's text without its database.
Statement listing_count_statement(const ListingSpec& listing_spec, const Filter& filter);
Result listing_page_statement(Dialect dialect, const ListingSpec& listing_spec, const Filter& filter,
                              std::int32_t index, std::int32_t count, Statement& out);

// The number of rows of the listing's condition; false (logged) when the
// count fails or its row cannot be read.
bool count_listing(Pool& db, const ListingSpec& listing_spec, const Filter& filter, std::int32_t& total);

// Builds the page statement for page `index` (from 1) of `count` rows and
// prints it when the listing prints its statements. A negative size or skip
// fails here, as the database would refuse it.
Result page_of_listing(Pool& db, const ListingSpec& listing_spec, const Filter& filter, std::int32_t index,
                       std::int32_t count, Statement& out);

void log_failed_page(const ListingSpec& listing_spec, const Error& error);
void log_unreadable_row(const ListingSpec& listing_spec, const Error& error);

// Reads one page into `out`, each row through read_row(Row&) -> T. A row
// that cannot be read is logged and skipped; a failed page leaves `out` null.
template <class T, class ReadRow>
void read_page(Pool& db, const ListingSpec& listing_spec, const Filter& filter, std::int32_t index, std::int32_t count,
               json::List<T>& out, ReadRow read_row) {
  Statement statement;
  Result error = page_of_listing(db, listing_spec, filter, index, count, statement);
  if (!error) {
    error = db.query(statement, [&](Row& row) {
      T item = read_row(row);
      if (row.error()) {
        log_unreadable_row(listing_spec, *row.error());
        return;
      }
      json::add_item(out, std::move(item));
    });
  }
  if (error) {
    log_failed_page(listing_spec, *error);
    out.reset();
  }
}

// The whole listing: total and page. A failed count answers total 0 and no
// rows; a failed page answers the total and no rows.
template <class T, class ReadRow>
std::int32_t read_listing(Pool& db, const ListingSpec& listing_spec, const Filter& filter, std::int32_t index,
                          std::int32_t count, json::List<T>& out, ReadRow read_row) {
  std::int32_t total = 0;
  if (!count_listing(db, listing_spec, filter, total)) return 0;
  read_page(db, listing_spec, filter, index, count, out, read_row);
  return total;
}

}  // namespace zu::db
