#include "db/query.hpp"

#include <limits>

namespace zu::db {

namespace {

// The next code point of UTF-8 text, advancing `i`; a byte that starts no
// valid sequence is taken as itself (and counts as cased below).
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  const std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (extra == 0 || i + extra >= text.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t code = lead & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += extra + 1;
  return code;
}

// Code points with no upper and lower case: ASCII other than letters, and
// the scripts and signs of the Chinese texts this service stores (CJK
// ideographs, their punctuation, kana, full-width signs other than letters).
// Anything else is taken to have case.
bool caseless(char32_t c) {
  if (c < 0x80) return !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
         (c >= 0xFF5B && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

}  // namespace

bool has_letter_case(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!caseless(next_code_point(text, i))) return true;
  }
  return false;
}

Filter& Filter::equals(std::string_view column, Param value) {
  conditions_.push_back("[" + std::string(column) + "] = ?");
  params_.push_back(std::move(value));
  return *this;
}

Filter& Filter::contains(std::string_view column, const std::string& value) {
  if (value.empty()) return *this;
  conditions_.push_back("[" + std::string(column) + (has_letter_case(value) ? "] ILIKE ?" : "] LIKE ?"));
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
