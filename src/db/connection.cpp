#include "db/connection.hpp"

#include <mutex>
#include <vector>

namespace zu::db {

namespace {

// The driver manager loads and unloads drivers through libltdl, whose search
// path is process-wide and unguarded: two connects at once free and replace
// it together (ThreadSanitizer shows the race; a double free is the outcome).
// Connects and disconnects therefore take turns; statements do not.
std::mutex& driver_manager_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

metrics::Counter& database_errors() {
  static metrics::Counter counter;
  return counter;
}

Error diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle, std::string_view fallback) {
  database_errors().add();
  Error error;
  for (SQLSMALLINT record = 1;; ++record) {
    SQLCHAR state[6] = {};
    SQLCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(handle_type, handle, record, state, &native, message, sizeof message, &length);
    if (!SQL_SUCCEEDED(rc)) break;
    if (error.sqlstate.empty()) error.sqlstate = reinterpret_cast<const char*>(state);
    if (!error.text.empty()) error.text += "; ";
    error.text += "[";
    error.text += reinterpret_cast<const char*>(state);
    error.text += "] ";
    // Some drivers spread one message over several lines; a log line is one.
    std::string text = reinterpret_cast<const char*>(message);
    for (char& c : text) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    error.text += text;
  }
  if (error.text.empty()) error.text = std::string(fallback);
  return error;
}

Connection::Connection(SQLHENV environment) { SQLAllocHandle(SQL_HANDLE_DBC, environment, &handle_); }

Connection::~Connection() {
  const std::lock_guard lock(driver_manager_mutex());
  if (connected_) SQLDisconnect(handle_);
  if (handle_) SQLFreeHandle(SQL_HANDLE_DBC, handle_);
}

Result Connection::connect(const std::string& connection_string) {
  if (!handle_) return Error{"cannot allocate an ODBC connection handle", "HY001"};
  SQLSetConnectAttr(handle_, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0);
  std::vector<SQLCHAR> text(connection_string.begin(), connection_string.end());
  text.push_back(0);
  const std::lock_guard lock(driver_manager_mutex());
  const SQLRETURN rc =
      SQLDriverConnect(handle_, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) return diagnostics(SQL_HANDLE_DBC, handle_, "connect failed");
  connected_ = true;
  return std::nullopt;
}

bool Connection::dead() const {
  SQLUINTEGER dead = SQL_CD_FALSE;
  SQLGetConnectAttr(handle_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
  return dead == SQL_CD_TRUE;
}

}  // namespace zu::db
