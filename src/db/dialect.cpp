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
  if (dialect == Dialect::SqlServer) return std::string(neutral);
  // PostgreSQL reads a backslash in a LIKE pattern as an escape character;
  // the others have none unless told, and a bound pattern is the user's text
  // with only "%" and "_" meaning something.
  constexpr std::string_view kBoundLike = "LIKE ?";
  constexpr std::string_view kNoEscape = " ESCAPE ''";
  std::string out;
  out.reserve(neutral.size() + 16);
  bool in_literal = false;
  for (std::size_t i = 0; i < neutral.size(); ++i) {
    const char c = neutral[i];
    if (c == '\'') in_literal = !in_literal;
    if (in_literal) {
      out.push_back(c);
    } else if (c == '[' || c == ']') {
      out.push_back('"');
    } else if (dialect == Dialect::PostgreSql && neutral.substr(i, kBoundLike.size()) == kBoundLike) {
      out.append(kBoundLike).append(kNoEscape);
      i += kBoundLike.size() - 1;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string integer_as_text(Dialect dialect, std::string_view column) {
  const std::string type = dialect == Dialect::SqlServer ? "nvarchar(20)" : "TEXT";
  return "CAST([" + std::string(column) + "] AS " + type + ")";
}

}  // namespace zu::db
