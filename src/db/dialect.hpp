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
// Square brackets inside quoted literals are left alone.
//
// "ILIKE ?" is a contains-filter that ignores letter case everywhere: SQLite's
// LIKE does for ASCII letters and SQL Server's usual collations do for all,
// so only PostgreSQL keeps ILIKE and the others read LIKE. "LIKE ?" is one
// whose pattern has no letters with case (see db::Filter), which PostgreSQL
// matches several times faster with LIKE. A bound pattern has no escape
// character on any database (PostgreSQL would otherwise read a backslash as
// one).
//
// "= ? COLLATE BINARY" is an exact look-up (a user name, a repair order
// number): byte for byte on SQLite and PostgreSQL as they are, and on SQL
// Server, whose usual collations ignore case, under a binary collation.
//
// "NOW_MS()" is the database's clock, milliseconds since 1970 UTC: times that
// several instances of the service compare (sessions, task turns) are read
// from the one clock they share.
//
// A select that ends in " FOR UPDATE" locks the rows it reads until its
// transaction ends: so on PostgreSQL, by the table hint WITH (UPDLOCK,
// ROWLOCK) on SQL Server; SQLite drops it (its write transactions hold the
// whole database).
std::string translate(Dialect dialect, std::string_view neutral);

// The neutral order of a listing ("[acd] DESC, [ID] DESC") as the dialect
// must say it for rows with NULL in a key to sort alike on every database:
// NULL is the lowest value, first in ascending and last in descending order,
// as SQLite and SQL Server have it. PostgreSQL, which holds NULL highest, gets
// NULLS FIRST or NULLS LAST on every key but [ID], the primary key, which is
// never NULL (spelling it out there would keep PostgreSQL from walking the
// key's index backwards for a descending order).
std::string order_by(Dialect dialect, std::string_view neutral_order);

// A single-row insert ("INSERT INTO … VALUES (…)") that also answers the new
// row's [ID] as its one row: RETURNING on PostgreSQL, an OUTPUT clause on
// SQL Server. (SQLite's ODBC driver gives no rows for an INSERT: see
// db::insert_returning_id.)
std::string returning_id(Dialect dialect, std::string_view insert_sql);

// An expression giving the decimal text of an integer column, for contains-patterns.
std::string integer_as_text(Dialect dialect, std::string_view column);

}  // namespace zu::db
