#pragma once
#include <optional>
#include <string>

#include "base/metrics.hpp"

namespace zu::db {

// A failed statement, with the database's own text ("[SQLSTATE] message").
struct Error {
  std::string text;
  std::string sqlstate;

  // Set when the driver reports the connection dead.
  bool dead = false;

  // The connection can't be used again: a link failure (class 08), the server
  // shutting the session down (57P01), or the driver's own verdict.
  bool connection_lost() const { return dead || sqlstate.rfind("08", 0) == 0 || sqlstate == "57P01"; }
};

inline std::string to_log_text(const Error& error) { return error.text; }

// Empty when the statement succeeded.
using Result = std::optional<Error>;

// Failures the database or its driver reported, since start (each ODBC
// diagnostic read into an Error counts once).
metrics::Counter& database_errors();

}  // namespace zu::db
