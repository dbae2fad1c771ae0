#include "db/dialect.hpp"

#include <algorithm>
#include <cctype>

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

std::string translate(Dialect dialect, std::string_view neutral) {
  std::string out(neutral);
  if (dialect == Dialect::SqlServer) return out;
  bool in_literal = false;
  for (char& c : out) {
    if (c == '\'') in_literal = !in_literal;
    if (in_literal) continue;
    if (c == '[' || c == ']') c = '"';
  }
  return out;
}

std::string integer_as_text(Dialect dialect, std::string_view column) {
  const std::string type = dialect == Dialect::SqlServer ? "nvarchar(20)" : "TEXT";
  return "CAST([" + std::string(column) + "] AS " + type + ")";
}

}  // namespace zu::db
