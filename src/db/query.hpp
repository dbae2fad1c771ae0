#pragma once
// Filters, counts and pages, written once for every listing. Everything here
// produces neutral statement text (see dialect.hpp) plus its bound values; no
// value ever becomes part of the text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/dialect.hpp"
#include "db/error.hpp"

namespace zu::db {

// A bound NULL (of a text column).
struct Null {
  bool operator==(const Null&) const = default;
};

// A bound value: text, a 32-bit integer, or NULL.
using Param = std::variant<std::string, std::int32_t, Null>;
using Params = std::vector<Param>;

// Text, or NULL when there is none.
inline Param text_or_null(const std::optional<std::string>& text) {
  if (text) return *text;
  return Null{};
}

// A statement ready to run: neutral text and its values in placeholder order.
struct Statement {
  std::string text;
  Params params;
};

// Whether text holds a letter with upper and lower case (or a code point this
// service doesn't know to be without).
bool has_letter_case(std::string_view text);

// Conditions joined by "AND" in the order they are added. Column names and
// comparison pieces are fixed text from the caller's code; values are bound.
class Filter {
 public:
  // [column] = ?
  Filter& equals(std::string_view column, Param value);
  // [column] ILIKE ? with the pattern "%" + value + "%" (letter case ignored:
  // see db::translate), or LIKE ? when the value has no letters with case,
  // which gives the same rows and costs PostgreSQL less; nothing when value
  // is empty.
  Filter& contains(std::string_view column, const std::string& value);
  // The decimal text of an integer column contains value; nothing when empty.
  Filter& id_contains(Dialect dialect, std::string_view column, const std::string& value);
  // A fixed condition with its own placeholders, e.g. "[acd] >= ?".
  Filter& where(std::string_view fixed_condition, Params values = {});

  bool empty() const { return conditions_.empty(); }
  // "" or " WHERE a AND b"
  std::string where_clause() const;
  // "a AND b" (empty when there is no condition)
  std::string joined() const;
  const Params& params() const { return params_; }

 private:
  std::vector<std::string> conditions_;
  Params params_;
};

// " ORDER BY " and the neutral order as the dialect must say it (see order_by).
std::string order_clause(Dialect dialect, std::string_view neutral_order);

// `select_from` ("SELECT [ID], [p_id] FROM [sap]"), the filter's condition and
// the order: every row of a listing or an export, in its order.
Statement ordered_select(Dialect dialect, std::string_view select_from, const Filter& filter,
                         std::string_view neutral_order);

// SELECT COUNT([ID]) FROM [table] <filter>
Statement count_statement(std::string_view table, const Filter& filter);

// What one page of a listing reads: the first `size` rows in `order` among the
// rows of `filter` that are not among its first `skip` rows.
struct Page {
  std::string_view columns;  // neutral text, e.g. "[ID], [data], [if_warn]"
  std::string_view table;
  std::string_view order;  // neutral text, e.g. "[ID] DESC"; see order_by for NULL
  std::int32_t size = 0;
  std::int32_t skip = 0;
  // Where the page's rows are filtered, skipped and picked, when not `table`:
  // a narrow copy of the columns the filter and order use (PostgreSQL).
  std::string_view id_table = {};
};

// SQL Server gets the TOP form (first N rows whose ID is not among the first M);
// PostgreSQL and SQLite pick the page's IDs with LIMIT/OFFSET in a subquery and
// read the page's columns for those IDs only, which returns the same rows. Both
// forms order twice by `order`, so it must not tie (end it with [ID]) when the
// order of equal rows matters. A negative size or skip is refused here on every
// database: SQLite would read it as "no limit" and the listings rely on it failing.
Result page_statement(Dialect dialect, const Page& page, const Filter& filter, Statement& out);

// Page number (from 1) and page size → rows to skip, without overflow.
std::int32_t rows_to_skip(std::int32_t index, std::int32_t count);

}  // namespace zu::db
