#include "db/query.hpp"

#include <limits>

namespace zu::db {

Filter& Filter::equals(std::string_view column, Param value) {
  conditions_.push_back("[" + std::string(column) + "] = ?");
  params_.push_back(std::move(value));
  return *this;
}

Filter& Filter::contains(std::string_view column, const std::string& value) {
  if (value.empty()) return *this;
  conditions_.push_back("[" + std::string(column) + "] LIKE ?");
  params_.push_back("%" + value + "%");
  return *this;
}

Filter& Filter::id_contains(Dialect dialect, std::string_view column, const std::string& value) {
  if (value.empty()) return *this;
  conditions_.push_back(integer_as_text(dialect, column) + " LIKE ?");
  params_.push_back("%" + value + "%");
  return *this;
}

Filter& Filter::where(std::string_view fixed_condition, Params values) {
  conditions_.emplace_back(fixed_condition);
  for (auto& value : values) params_.push_back(std::move(value));
  return *this;
}

std::string Filter::joined() const {
  std::string out;
  for (const auto& condition : conditions_) {
    if (!out.empty()) out += " AND ";
    out += condition;
  }
  return out;
}

std::string Filter::where_clause() const { return conditions_.empty() ? std::string() : " WHERE " + joined(); }

Statement count_statement(std::string_view table, const Filter& filter) {
  return {"SELECT COUNT([ID]) FROM [" + std::string(table) + "]" + filter.where_clause(), filter.params()};
}

Result page_statement(Dialect dialect, const Page& page, const Filter& filter, Statement& out) {
  if (page.size < 0 || page.skip < 0) {
    return Error{"page size and offset must not be negative", "22023"};
  }
  const std::string table = "[" + std::string(page.table) + "]";
  const std::string order = order_clause(dialect, page.order);
  out = {};
  if (dialect == Dialect::SqlServer) {
    const std::string condition = filter.empty() ? "" : filter.joined() + " AND ";
    out.text = "SELECT TOP (?) " + std::string(page.columns) + " FROM " + table + " WHERE " + condition +
               "[ID] NOT IN (SELECT TOP (?) [ID] FROM " + table + filter.where_clause() + order + ")" + order;
    out.params.push_back(page.size);
    out.params.insert(out.params.end(), filter.params().begin(), filter.params().end());
    out.params.push_back(page.skip);
    out.params.insert(out.params.end(), filter.params().begin(), filter.params().end());
    return std::nullopt;
  }
  // The skipped rows are walked in the narrow columns only (a covering index,
  // or the narrow copy `id_table`, where the schema has one); only the page's
  // own rows are read whole.
  const std::string ids = page.id_table.empty() ? table : "[" + std::string(page.id_table) + "]";
  out.text = "SELECT " + std::string(page.columns) + " FROM " + table + " WHERE [ID] IN (SELECT [ID] FROM " + ids +
             filter.where_clause() + order + " LIMIT ? OFFSET ?)" + order;
  out.params = filter.params();
  out.params.push_back(page.size);
  out.params.push_back(page.skip);
  return std::nullopt;
}

std::string order_clause(Dialect dialect, std::string_view neutral_order) {
  return " ORDER BY " + order_by(dialect, neutral_order);
}

Statement ordered_select(Dialect dialect, std::string_view select_from, const Filter& filter,
                         std::string_view neutral_order) {
  return {std::string(select_from) + filter.where_clause() + order_clause(dialect, neutral_order), filter.params()};
}

std::int32_t rows_to_skip(std::int32_t index, std::int32_t count) {
  const std::int64_t skip = (static_cast<std::int64_t>(index) - 1) * count;
  if (skip > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (skip < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(skip);
}

}  // namespace zu::db
