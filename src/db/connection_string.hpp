#pragma once
#include <string>

#include "db/dialect.hpp"

namespace zu::db {

// How long a statement on the embedded database waits for another
// connection's lock before it fails.
inline constexpr int kEmbeddedBusyTimeoutMs = 30000;

struct ConnectionSettings {
  std::string driver;  // ODBC driver name, or "sqlite" for the embedded database
  std::string server;
  std::string user;
  std::string password;
  std::string database;  // for the embedded database: the file
  std::string port;
};

// The embedded database: SQLite through its ODBC driver.
bool is_embedded(const ConnectionSettings& settings);

Dialect dialect_of(const ConnectionSettings& settings);

// "driver={...};SERVER=...;UID=...;PWD=...;DATABASE=..." plus what the driver
// needs. `base_dir` resolves a relative embedded database file.
std::string connection_string(const ConnectionSettings& settings, const std::string& base_dir);

// The embedded database file, resolved against `base_dir` when relative.
std::string embedded_database_file(const ConnectionSettings& settings, const std::string& base_dir);

// The connection string with the value after PWD= hidden, for printing.
std::string masked(const std::string& connection_string);

}  // namespace zu::db
