#include "db/dialect.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace zu::db {

namespace {

bool contains_folded(std::string_view text, std::string_view word) {
  auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

}  // namespace

Dialect dialect_for_driver(std::string_view driver) {
  if (contains_folded(driver, "postgres")) return Dialect::PostgreSql;
  if (contains_folded(driver, "sqlite")) return Dialect::Sqlite;
  return Dialect::SqlServer;
}

std::string_view dialect_name(Dialect dialect) {
  switch (dialect) {
    case Dialect::SqlServer: return "sqlserver";
    case Dialect::PostgreSql: return "postgresql";
    case Dialect::Sqlite: return "sqlite";
  }
  return "sqlserver";
}

namespace {

constexpr std::string_view kBoundLike = "LIKE ?";
constexpr std::string_view kBoundIlike = "ILIKE ?";
// SQL Server reads "[" in a LIKE pattern as the start of a set of characters,
// where the other databases read a "[": the bound pattern's own are made
// literal ones, so a search finds the same rows everywhere.
constexpr std::string_view kSqlServerLike = "LIKE REPLACE(?, N'[', N'[[]')";
constexpr std::string_view kExactMark = " COLLATE BINARY";
constexpr std::string_view kNowMillis = "NOW_MS()";
constexpr std::string_view kLockSuffix = " FOR UPDATE";
constexpr std::string_view kSqlServerExact = " COLLATE Latin1_General_100_BIN2";

// The dialect's spelling of the neutral piece at the start of `rest`, or
// nullopt when none starts there.
std::optional<std::string_view> dialect_piece(Dialect dialect, std::string_view rest, std::size_t& length) {
  if (rest.starts_with(kBoundIlike)) {
    length = kBoundIlike.size();
    switch (dialect) {
      case Dialect::PostgreSql: return "ILIKE ? ESCAPE ''";
      case Dialect::SqlServer: return kSqlServerLike;
      case Dialect::Sqlite: return kBoundLike;
    }
  }
  if (dialect != Dialect::Sqlite && rest.starts_with(kBoundLike)) {
    length = kBoundLike.size();
    return dialect == Dialect::PostgreSql ? "LIKE ? ESCAPE ''" : kSqlServerLike;
  }
  if (rest.starts_with(kNowMillis)) {
    length = kNowMillis.size();
    switch (dialect) {
      case Dialect::SqlServer: return "DATEDIFF_BIG(MILLISECOND, '19700101', SYSUTCDATETIME())";
      case Dialect::PostgreSql: return "CAST(EXTRACT(EPOCH FROM clock_timestamp()) * 1000 AS bigint)";
      case Dialect::Sqlite: return "CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER)";
    }
  }
  if (rest.starts_with(kExactMark)) {
    length = kExactMark.size();
    switch (dialect) {
      case Dialect::SqlServer: return kSqlServerExact;
      case Dialect::PostgreSql: return "";  // = compares bytes
      case Dialect::Sqlite: return kExactMark;
    }
  }
  return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string translate_body(Dialect dialect, std::string_view neutral) {
  std::string out;
  out.reserve(neutral.size() + 16);
  bool in_literal = false;
  for (std::size_t i = 0; i < neutral.size(); ++i) {
    const char c = neutral[i];
    if (c == '\'') {
      // SQL Server reads a literal without N in the code page of the
      // database's collation, where Chinese text turns into question marks.
      // (A quote after a quote is the escaped quote inside a literal.)
      const bool opens = !in_literal && (i == 0 || (neutral[i - 1] != '\'' && neutral[i - 1] != 'N'));
      if (opens && dialect == Dialect::SqlServer) out.push_back('N');
      in_literal = !in_literal;
    }
    std::size_t length = 0;
    if (in_literal) {
      out.push_back(c);
    } else if (const auto piece = dialect_piece(dialect, neutral.substr(i), length)) {
      out.append(*piece);
      i += length - 1;
    } else if (dialect != Dialect::SqlServer && (c == '[' || c == ']')) {
      out.push_back('"');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A select ending in " FOR UPDATE" locks the rows it reads until the
// transaction ends: PostgreSQL says so at the end, SQL Server with a table
// hint after the first table read; SQLite has no row locks, and a write
// transaction holds the whole database (see db::Pool::transaction).
std::string locking(Dialect dialect, std::string_view neutral) {
  std::string out = translate_body(dialect, neutral.substr(0, neutral.size() - kLockSuffix.size()));
  switch (dialect) {
    case Dialect::PostgreSql: out += kLockSuffix; break;
    case Dialect::SqlServer: {
      const std::size_t from = out.find(" FROM [");
      const std::size_t table_end = from == std::string::npos ? std::string::npos : out.find(']', from);
      if (table_end != std::string::npos) out.insert(table_end + 1, " WITH (UPDLOCK, ROWLOCK)");
      break;
    }
    case Dialect::Sqlite: break;
  }
  return out;
}

}  // namespace

std::string translate(Dialect dialect, std::string_view neutral) {
  if (neutral.ends_with(kLockSuffix)) return locking(dialect, neutral);
  return translate_body(dialect, neutral);
}

std::string order_by(Dialect dialect, std::string_view neutral_order) {
  if (dialect != Dialect::PostgreSql) return std::string(neutral_order);
  std::string out;
  while (!neutral_order.empty()) {
    const std::size_t comma = neutral_order.find(',');
    const std::string_view key = trimmed(neutral_order.substr(0, comma));
    neutral_order = comma == std::string_view::npos ? std::string_view() : neutral_order.substr(comma + 1);
    if (!out.empty()) out += ", ";
    out += key;
    if (key.starts_with("[ID]") || key.find("NULLS") != std::string_view::npos) continue;
    out += key.ends_with(" DESC") ? " NULLS LAST" : " NULLS FIRST";
  }
  return out;
}

std::string returning_id(Dialect dialect, std::string_view insert_sql) {
  if (dialect != Dialect::SqlServer) return std::string(insert_sql) + " RETURNING [ID]";
  const std::size_t values = insert_sql.find(" VALUES ");
  if (values == std::string_view::npos) return std::string(insert_sql);
  return std::string(insert_sql.substr(0, values)) + " OUTPUT INSERTED.[ID]" + std::string(insert_sql.substr(values));
}

std::string integer_as_text(Dialect dialect, std::string_view column) {
  const std::string type = dialect == Dialect::SqlServer ? "nvarchar(20)" : "TEXT";
  return "CAST([" + std::string(column) + "] AS " + type + ")";
}

}  // namespace zu::db
