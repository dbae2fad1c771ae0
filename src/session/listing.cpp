/*
 * Helpers shared by paged listings: count the matching rows, build one page's statement in the
 * pool's dialect, and log failures under the listing's name, echoing statements to stdout when the
 * spec asks.
 */
#include "session/listing.hpp"

#include <cstdio>

namespace zu::session {

void print_line(std::string_view line) {
  std::string out(line);
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Flushing puts the line out at once even when stdout is a pipe or file.
  std::fflush(stdout);
}

bool count_listing(db::Pool& db, const ListingSpec& spec, const db::Filter& filter, std::int32_t& total) {
  const db::Statement statement = db::count_statement(spec.table, filter);
  if (spec.print_statements) print_line(statement.text);
  std::int32_t counted = 0;
  db::Result row_error;
  const db::Result error = db.query(statement, [&](db::Row& row) {
    counted = row.integer_or_zero(0);
    row_error = row.error();
  });
  const std::string name(spec.log_name);
  if (error) {
    log::error(name + " query %s err:%v", statement.text, *error);
    return false;
  }
  // The query itself can succeed while the count column fails to read; that case is reported
  // separately.
  if (row_error) {
    log::error(name + " scan %s err:%v", statement.text, *row_error);
    return false;
  }
  // total is written only on success, so after a failure the caller's value is left as it was.
  total = counted;
  return true;
}

db::Result page_of_listing(db::Pool& db, const ListingSpec& spec, const db::Filter& filter,
                           std::int32_t index, std::int32_t count, db::Statement& out) {
  const db::Page page{spec.columns, spec.table, spec.order, count, db::rows_to_skip(index, count)};
  db::Result error = db::page_statement(db.dialect(), page, filter, out);
  // A statement is printed only when it was actually built.
  if (!error && spec.print_statements) print_line(out.text);
  return error;
}

void log_failed_page(const ListingSpec& spec, const db::Error& error) {
  log::error(std::string(spec.log_name) + " Query err:%v", error);
}

void log_unreadable_row(const ListingSpec& spec, const db::Error& error) {
  log::error(std::string(spec.log_name) + " scan Error", error);
}

}  // namespace zu::session
