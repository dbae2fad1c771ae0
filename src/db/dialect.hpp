#pragma once
// Statement text is written once, in one neutral form: names in square brackets
// and "?" for every bound value. The dialect turns that text into what its
// database speaks and supplies the few pieces that differ between databases.
#include <string>
#include <string_view>

namespace zu::db {

enum class Dialect { SqlServer, PostgreSql, Sqlite };

// The dialect follows the ODBC driver name: PostgreSQL drivers speak
// PostgreSQL, SQLite drivers SQLite, every other name SQL Server.
Dialect dialect_for_driver(std::string_view driver);

std::string_view dialect_name(Dialect dialect);

// Neutral text → the dialect's text: [name] becomes "name" outside of SQL Server.
// Square brackets inside quoted literals are left alone. On PostgreSQL a bound
// pattern ("LIKE ?") gets no escape character, as on the other databases.
std::string translate(Dialect dialect, std::string_view neutral);

// An expression giving the decimal text of an integer column, for contains-patterns.
std::string integer_as_text(Dialect dialect, std::string_view column);

}  // namespace zu::db
