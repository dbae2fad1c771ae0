/*
 * Reads one page of a plan listing. It builds the listing spec from the dialect, the chosen column
 * set and an order made total by the ID, counts the filtered rows, then queries the page. Each row
 * is read into a RawRow whose column positions depend on PageColumns. A row with an unreadable or
 * NULL column is logged and skipped. The stored record text is decoded into a RepairPlan, and the
 * separate columns then overwrite its id, contract number and warning flag.
 */
#include "plans/plan_pages.hpp"

#include <optional>
#include <string>

#include "db/listing.hpp"
#include "plans/sql.hpp"

namespace zu::plans {

namespace {

std::string_view column_list(PageColumns columns) {
  switch (columns) {
    case PageColumns::Finished: return sql::kFinishedColumns;
    case PageColumns::Open: return sql::kOpenColumns;
    case PageColumns::Approved: return sql::kApprovedProcessColumns;
  }
  // Reached only for a value outside the enumeration, which reads the Finished columns.
  return sql::kFinishedColumns;
}

// The row's columns; nothing when one is NULL or can't be read (`error` says which).
struct RawRow {
  std::int32_t id = 0;
  std::string data;
  std::string mcn;
  std::int32_t if_warn = 0;
  std::string state;
};

std::optional<RawRow> read_raw_row(db::Row& row, PageColumns columns, db::Error& error) {
  const std::optional<std::int32_t> id = row.integer(0);
  std::optional<std::string> data = row.text(1);
  // Columns a page doesn't read start as present defaults, if_warn 0 and an empty state. The NULL
  // test below therefore fails only on columns that were actually read.
  std::optional<std::int32_t> if_warn = 0;
  std::optional<std::string> mcn;
  std::optional<std::string> state = std::string();
  if (columns == PageColumns::Open) {
    if_warn = row.integer(2);
    mcn = row.text(3);
  } else {
    mcn = row.text(2);
    if (columns == PageColumns::Approved) state = row.text(3);
  }
  // A read error is checked before the NULL test, so `error` carries that error rather than the
  // generic NULL message.
  if (row.error()) {
    error = *row.error();
    return std::nullopt;
  }
  if (!id || !data || !if_warn || !mcn || !state) {
    error = db::Error{"a column of the row is NULL", ""};
    return std::nullopt;
  }
  return RawRow{*id, std::move(*data), std::move(*mcn), *if_warn, std::move(*state)};
}

ListedPlan listed_plan(RawRow raw) {
  ListedPlan listed;
  // Stored text that doesn't decode still lists with what did.
  json::decode_into(raw.data, listed.plan);
  // These are set after decoding, so the column values win over whatever the stored text holds.
  listed.plan.id = raw.id;
  listed.plan.contract_number = std::move(raw.mcn);
  listed.plan.warning = raw.if_warn;
  listed.state_column = std::move(raw.state);
  return listed;
}

}  // namespace

std::string_view listing_rows_table(db::Dialect dialect) {
  return dialect == db::Dialect::PostgreSql ? sql::kPlanListingTable : sql::kPlanTable;
}

// The sort labels' orders ("[customer] DESC") tie; the ID settles them.
std::string tie_free_order(std::string_view order) {
  std::string total(order);
  // An order that already names [ID], such as kNewestFirst, is kept as is. Others, such as
  // "[customer] DESC", get the ID tie-break appended.
  if (total.find("[ID]") == std::string::npos) total += sql::kIdTieBreak;
  return total;
}

db::ListingSpec plan_listing_spec(db::Dialect dialect, std::string_view total_order, PageColumns columns) {
  return db::ListingSpec{.log_name = "get_zu_plan",
                         .table = sql::kPlanTable,
                         .columns = column_list(columns),
                         .order = total_order,
                         .print_statements = true,
                         .id_table = listing_rows_table(dialect)};
}

PlanPage read_plan_page(db::Pool& db, const db::Filter& filter, std::string_view order, PageColumns columns,
                        std::int32_t index, std::int32_t count) {
  const std::string total_order = tie_free_order(order);
  const db::ListingSpec listing_spec = plan_listing_spec(db.dialect(), total_order, columns);
  PlanPage page;
  // When the count fails, the page statement is never built or run.
  if (!db::count_listing(db, listing_spec, filter, page.total)) return page;

  db::Statement statement;
  db::Result error = db::page_of_listing(db, listing_spec, filter, index, count, statement);
  if (!error) {
    error = db.query(statement, [&](db::Row& row) {
      db::Error unreadable;
      std::optional<RawRow> raw = read_raw_row(row, columns, unreadable);
      if (!raw) {
        db::log_unreadable_row(listing_spec, unreadable);
        // Returning from the callback skips only this row; the query goes on with the next one.
        return;
      }
      page.rows.push_back(listed_plan(std::move(*raw)));
    });
  }
  if (error) {
    db::log_failed_page(listing_spec, *error);
    // Rows read before a failure are dropped, so a failed page never shows only part of its rows,
    // while the total from the count stays.
    page.rows.clear();
  }
  return page;
}

}  // namespace zu::plans
