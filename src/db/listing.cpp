/*
 * Builds and runs the two statements behind a paged listing: a count over the listing's condition,
 * then one page under the same condition and order. The builders take a dialect instead of a pool,
 * so any database's text can be produced on its own; count_listing and page_of_listing add
 * running, printing and logging on top of them.
 */
#include "db/listing.hpp"

#include "base/console.hpp"

#include <cstdio>

namespace zu::db {

Statement listing_count_statement(const ListingSpec& listing_spec, const Filter& filter) {
  // An empty id_table means the listing has no narrow copy, so the count runs on the table itself.
  return count_statement(listing_spec.id_table.empty() ? listing_spec.table : listing_spec.id_table, filter);
}

Result listing_page_statement(Dialect dialect, const ListingSpec& listing_spec, const Filter& filter,
                              std::int32_t index, std::int32_t count, Statement& out) {
  // The page skips rows_to_skip(index, count) rows and reads `count`; a failed skip or size comes
  // back as the Result.
  const Page page{listing_spec.columns,       listing_spec.table,   listing_spec.order, count,
                  rows_to_skip(index, count), listing_spec.id_table};
  return page_statement(dialect, page, filter, out);
}

bool count_listing(Pool& db, const ListingSpec& listing_spec, const Filter& filter, std::int32_t& total) {
  const Statement statement = listing_count_statement(listing_spec, filter);
  if (listing_spec.print_statements) print_line(statement.text);
  std::int32_t counted = 0;
  Result row_error;
  // A count answers one row; with more, the last row's value and error would stand.
  const Result error = db.query(statement, [&](Row& row) {
    counted = row.integer_or_zero(0);
    row_error = row.error();
  });
  const std::string name(listing_spec.log_name);
  if (error) {
    log::error("%s query %s err:%v", name, statement.text, *error);
    return false;
  }
  // A failed column read leaves counted at 0, so this is checked before `total` is touched.
  if (row_error) {
    log::error("%s scan %s err:%v", name, statement.text, *row_error);
    return false;
  }
  total = counted;
  return true;
}

Result page_of_listing(Pool& db, const ListingSpec& listing_spec, const Filter& filter, std::int32_t index,
                       std::int32_t count, Statement& out) {
  Result error = listing_page_statement(db.dialect(), listing_spec, filter, index, count, out);
  if (!error && listing_spec.print_statements) print_line(out.text);
  return error;
}

void log_failed_page(const ListingSpec& listing_spec, const Error& error) {
  log::error("%s Query err:%v", listing_spec.log_name, error);
}

void log_unreadable_row(const ListingSpec& listing_spec, const Error& error) {
  log::error("%s scan Error %v", listing_spec.log_name, error);
}

}  // namespace zu::db
