#pragma once
#include <optional>
#include <string>

namespace zu::db {

// A failed statement, with the database's own text ("[SQLSTATE] message").
struct Error {
  std::string text;
  std::string sqlstate;

  // The connection can't be used again (SQLSTATE class 08: link failure).
  bool connection_lost() const { return sqlstate.rfind("08", 0) == 0; }
};

inline std::string to_log_text(const Error& error) { return error.text; }

// Empty when the statement succeeded.
using Result = std::optional<Error>;

}  // namespace zu::db
