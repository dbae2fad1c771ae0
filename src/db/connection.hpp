#pragma once
// One ODBC connection, and the database's own account of what failed.
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>

#include "db/error.hpp"

namespace zu::db {

// Every diagnostic record of a handle as "[SQLSTATE] message; ..." with the
// first record's SQLSTATE; `fallback` when the driver gives none.
Error diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle, std::string_view fallback);

// A connection handle of an environment, connected once and disconnected when
// it ends. Connects and disconnects take turns across the process (see the
// source); statements on different connections do not.
class Connection {
 public:
  explicit Connection(SQLHENV environment);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Logs in within 10 seconds or fails.
  Result connect(const std::string& connection_string);

  SQLHDBC handle() const { return handle_; }

  // The driver's verdict that the link is gone.
  bool dead() const;

 private:
  SQLHDBC handle_ = nullptr;
  bool connected_ = false;
};

}  // namespace zu::db
