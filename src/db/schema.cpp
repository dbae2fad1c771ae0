#include "db/schema.hpp"

namespace zu::db {

namespace schema_text {
extern const std::string_view sqlite;
extern const std::string_view postgresql;
extern const std::string_view sqlserver;
}  // namespace schema_text

namespace {

std::string_view text_for(Dialect dialect) {
  switch (dialect) {
    case Dialect::Sqlite: return schema_text::sqlite;
    case Dialect::PostgreSql: return schema_text::postgresql;
    case Dialect::SqlServer: return schema_text::sqlserver;
  }
  return schema_text::sqlserver;
}

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

// The files end each statement with ";" at the end of a line and keep
// comments on lines of their own starting with "--".
std::vector<std::string> schema_statements(Dialect dialect) {
  std::vector<std::string> statements;
  std::string current;
  std::string_view text = text_for(dialect);
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line.substr(first, 2) == "--") continue;
    current.append(line).push_back('\n');
    if (line.back() == ';') {
      current.erase(current.find_last_of(';'));
      if (!blank(current)) statements.push_back(std::move(current));
      current.clear();
    }
  }
  if (!blank(current)) statements.push_back(std::move(current));
  return statements;
}

namespace {

// Any number, the same in every instance: the key of the schema's lock.
constexpr std::int32_t kSchemaLockKey = 0x7a75;

}  // namespace

// On PostgreSQL in one transaction under an advisory lock: two instances
// running --init-db at once would otherwise replace the same trigger
// functions together, which PostgreSQL refuses ("tuple concurrently
// updated"). SQLite's writers take turns by themselves. On SQL Server each
// statement tests for what it creates, which two hosts at once could both
// pass: there, run --init-db from one host at a time.
Result create_tables(Pool& pool) {
  const std::vector<std::string> statements = schema_statements(pool.dialect());
  if (pool.dialect() != Dialect::PostgreSql) {
    for (const std::string& statement : statements) {
      if (Result error = pool.exec(statement)) return error;
    }
    return std::nullopt;
  }
  return pool.transaction([&](Transaction& tx) -> Result {
    std::int32_t ignored = 0;
    if (Result error = tx.query_int("SELECT 1 FROM pg_advisory_xact_lock(?)", {kSchemaLockKey}, ignored)) {
      return error;
    }
    for (const std::string& statement : statements) {
      if (Result error = tx.exec(statement)) return error;
    }
    return std::nullopt;
  });
}

}  // namespace zu::db
