/*
 * Runs every statement over a bounded set of ODBC connections: acquire hands out an idle
 * connection or opens one while fewer than max_open exist, and a Lease gives it back through
 * release, which closes it and every idle one when it was lost. Pool statements execute directly
 * on a fresh statement handle, while a Transaction keeps autocommit off and prepares each distinct
 * text once on its one connection. A janitor thread closes idle connections beyond max_idle and,
 * on SQLite, periodically truncates the write-ahead log. mutex_ guards idle_ and open_; connecting
 * and disconnecting happen outside it.
 */
#include "db/pool.hpp"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

#include "base/log.hpp"
#include "db/connection.hpp"
#include "db/connection_string.hpp"
#include "db/sqlite_upkeep.hpp"

namespace zu::db {

namespace {

// Text binds as UTF-8 bytes. SQL Server stores it in nvarchar columns, so the
// driver is told it is Unicode text and converts it; the other databases take
// UTF-8 as it is.
SQLSMALLINT text_sql_type(Dialect dialect, std::size_t length) {
  // The threshold is in bytes: a 5000-byte value binds as SQL_WLONGVARCHAR on SQL Server and
  // SQL_LONGVARCHAR elsewhere; 4000 bytes or fewer bind as the plain variable types.
  const bool long_text = length > 4000;
  if (dialect == Dialect::SqlServer) return long_text ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
  return long_text ? SQL_LONGVARCHAR : SQL_VARCHAR;
}

}  // namespace

// Returns its connection to the pool when the statement is done.
class Pool::Lease {
 public:
  Lease(Pool& pool, std::unique_ptr<Connection> connection) : pool_(pool), connection_(std::move(connection)) {}
  // The destructor gives the connection back on every way out of the caller, early returns
  // included; a broken one is closed instead of idled.
  ~Lease() { pool_.release(std::move(connection_), broken_); }
  Connection& connection() { return *connection_; }
  // Only an error whose state or dead flag says the link is gone breaks the lease; an ordinary
  // statement error leaves the connection reusable.
  void mark(const Result& result) {
    if (result && result->connection_lost()) broken_ = true;
  }
  // For a connection that is unusable without a lost-connection state, such as after a failed log
  // truncation.
  void discard() { broken_ = true; }

 private:
  Pool& pool_;
  std::unique_ptr<Connection> connection_;
  bool broken_ = false;
};

Pool::Pool(Dialect dialect, std::string connection_string, PoolLimits limits)
    : dialect_(dialect), connection_string_(std::move(connection_string)), limits_(limits) {
  // If allocation fails environment_ stays null: ready() reports false and every acquire fails
  // with HY001.
  SQLHENV environment = nullptr;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment);
  if (environment) {
    // ODBC 3 behaviour is declared on the environment before any connection is allocated from it.
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  }
  environment_ = environment;
  janitor_ = std::jthread([this](std::stop_token stop) {
    // Fixed for the thread's life: a checkpoint_period of 0 turns checkpoints off.
    const bool checkpoints = dialect_ == Dialect::Sqlite && limits_.checkpoint_period.count() > 0;
    auto last_checkpoint = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      // The predicate never holds, so only a stop request or the idle_grace timeout ends the wait;
      // the janitor thus runs once per idle_grace.
      janitor_wake_.wait_for(lock, stop, limits_.idle_grace, [] { return false; });
      lock.unlock();
      close_surplus_idle();
      if (checkpoints && std::chrono::steady_clock::now() - last_checkpoint >= limits_.checkpoint_period) {
        // A failed attempt (readers that didn't finish in time) is tried again next period.
        (void)truncate_log();
        // Taken after the attempt, so a slow checkpoint doesn't make the next one due at once.
        last_checkpoint = std::chrono::steady_clock::now();
      }
      lock.lock();
    }
  });
}

Pool::~Pool() {
  // The janitor calls close_surplus_idle and truncate_log on this pool, so it stops and joins
  // before any member goes; idle connections then close before the environment they came from is
  // freed.
  janitor_.request_stop();
  janitor_.join();
  idle_.clear();
  if (environment_) SQLFreeHandle(SQL_HANDLE_ENV, environment_);
}

int Pool::open_connections() {
  std::lock_guard lock(mutex_);
  return open_;
}

int Pool::idle_connections() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(idle_.size());
}

// Surplus connections are moved out under the lock and disconnect when to_close leaves scope,
// outside it. With max_idle 3 and 5 idle, at most the 2 oldest go, and only if each has been idle
// for at least idle_grace; the loop stops at the first younger one.
void Pool::close_surplus_idle() {
  std::vector<std::unique_ptr<Connection>> to_close;
  {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    // The least recently used stand first.
    while (static_cast<int>(idle_.size()) > limits_.max_idle && now - idle_.front().since >= limits_.idle_grace) {
      to_close.push_back(std::move(idle_.front().connection));
      idle_.erase(idle_.begin());
      --open_;
    }
  }
  // open_ has dropped, so acquirers waiting for room under max_open may now open a connection.
  if (!to_close.empty()) freed_.notify_all();
}

Result Pool::set_up(Connection& connection) {
  // Only SQLite connections need set-up; the others are ready once connected.
  if (dialect_ != Dialect::Sqlite) return std::nullopt;
  return embedded::set_memory_bounds(pragma_runner(connection), limits_.page_cache_kib, limits_.memory_limit_kib);
}

embedded::RunPragma Pool::pragma_runner(Connection& connection) {
  // A PRAGMA that answers with a row takes effect only once the row is
  // fetched; one that answers with nothing has no row to fetch.
  return [this, &connection](const std::string& pragma, const std::function<void(Row&)>& on_row) {
    // Runs on the connection it was given, not through acquire, so the caller must already hold
    // that connection.
    return run_on(connection, pragma, {},
                  [&](void* statement) -> Result { return on_row ? fetch_rows(statement, on_row) : std::nullopt; });
  };
}

Result Pool::truncate_log() {
  std::unique_ptr<Connection> connection;
  // Borrowed like any statement's connection, so it waits its turn under max_open.
  if (Result error = acquire(connection)) return error;
  Lease lease(*this, std::move(connection));
  bool unusable = false;
  Result result = embedded::checkpoint_and_truncate(pragma_runner(lease.connection()), unusable);
  // A discarded lease closes this connection and, through release, every idle one.
  if (unusable) lease.discard();
  return result;
}

Result Pool::acquire(std::unique_ptr<Connection>& out) {
  {
    std::unique_lock lock(mutex_);
    const auto asked = std::chrono::steady_clock::now();
    // Waits until an idle connection exists or there is room under max_open; the wait is recorded
    // even when it is zero.
    freed_.wait(lock, [&] { return !idle_.empty() || open_ < limits_.max_open; });
    connection_waits_.observe(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    if (!idle_.empty()) {
      // The most recently idled connection is reused first, so older ones age past idle_grace and
      // the janitor can close them.
      out = std::move(idle_.back().connection);
      idle_.pop_back();
      return std::nullopt;
    }
    ++open_;  // the slot is ours while we connect outside the lock
  }
  if (!environment_) {
    // Gives back the slot reserved above, dropping open_ and waking waiters.
    release(nullptr, true);
    return Error{"cannot allocate the ODBC environment", "HY001"};
  }
  auto connection = std::make_unique<Connection>(static_cast<SQLHENV>(environment_));
  Result error = connection->connect(connection_string_);
  if (!error) error = set_up(*connection);
  // A connection that fails to connect or to set up counts as broken: its slot is returned and the
  // idle connections are closed along with it.
  if (error) {
    release(nullptr, true);
    return error;
  }
  out = std::move(connection);
  return std::nullopt;
}

// Also called with null to return only a reserved slot. A kept connection goes to the back of
// idle_, stamped with the time it became idle.
void Pool::release(std::unique_ptr<Connection> connection, bool broken) {
  std::unique_ptr<Connection> to_close;
  std::vector<Idle> stale;
  {
    std::lock_guard lock(mutex_);
    if (connection && !broken) {
      idle_.push_back(Idle{std::move(connection), std::chrono::steady_clock::now()});
    } else {
      to_close = std::move(connection);
      --open_;
    }
    // A lost connection, or one that can't be made, means the server went
    // away or restarted: the idle ones were connected to it too, and each
    // would cost one more request a failure once the server is back.
    if (broken) {
      // open_ counts idle connections too, so it falls by their number: 6 open, 2 of them idle,
      // and one broken coming back leaves 6 − 1 − 2 = 3, all in use.
      open_ -= static_cast<int>(idle_.size());
      stale.swap(idle_);
    }
  }
  to_close.reset();  // disconnect outside the lock
  stale.clear();
  // Waiters are woken in every case, since either a new idle entry or room under max_open lets
  // acquire go on.
  freed_.notify_all();
}

Result Pool::run(std::string_view neutral_sql, const Params& params,
                 const std::function<Result(void* statement)>& on_executed) {
  std::unique_ptr<Connection> connection;
  if (Result error = acquire(connection)) return error;
  // The lease holds the connection until return, so on_executed, fetching rows included, runs
  // while it is borrowed; an on_row that runs another pool statement borrows a second connection.
  Lease lease(*this, std::move(connection));
  Result result = run_on(lease.connection(), neutral_sql, params, on_executed);
  // The connection's own verdict covers failures whose SQLSTATE doesn't say the link is lost, so
  // mark below treats them as lost.
  if (result && lease.connection().dead()) result->dead = true;
  lease.mark(result);
  return result;
}

namespace {

// Drivers read bound text as C strings: "a\0b" would reach the database as
// "a", and a user name with a NUL would find another user's row.
Result refuse_nul_text(const Params& params) {
  for (const Param& param : params) {
    const auto* text = std::get_if<std::string>(&param);
    if (text && text->find('\0') != std::string::npos) {
      // 22021 is the standard state for a character not in the repertoire.
      return Error{"a text value holds a NUL character, which no database column takes", "22021"};
    }
  }
  return std::nullopt;
}

// translate's text with a terminating zero, so it can be passed with SQL_NTS.
std::vector<SQLCHAR> statement_text(Dialect dialect, std::string_view neutral_sql) {
  const std::string sql = translate(dialect, neutral_sql);
  std::vector<SQLCHAR> text(sql.begin(), sql.end());
  text.push_back(0);
  return text;
}

}  // namespace

// Binds `params` to `statement` and runs it: prepared statements are executed,
// others executed directly from `neutral_sql`.
Result Pool::bind_and_execute(void* statement_handle, bool prepared, std::string_view neutral_sql, const Params& params,
                              const std::function<Result(void* statement)>& on_executed) {
  auto* statement = static_cast<SQLHSTMT>(statement_handle);
  // Bound buffers must stay where they are until the statement has run.
  std::vector<SQLINTEGER> integers(params.size());
  std::vector<SQLLEN> indicators(params.size());
  for (std::size_t i = 0; i < params.size(); ++i) {
    SQLRETURN rc;
    const auto number = static_cast<SQLUSMALLINT>(i + 1);
    if (const auto* text = std::get_if<std::string>(&params[i])) {
      // The indicator carries the byte length, so the driver reads exactly that many bytes and no
      // terminator is needed; an empty string still declares a column size of 1.
      indicators[i] = static_cast<SQLLEN>(text->size());
      rc = SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_CHAR, text_sql_type(dialect_, text->size()),
                            text->empty() ? 1 : text->size(), 0, const_cast<char*>(text->data()),
                            static_cast<SQLLEN>(text->size()), &indicators[i]);
    } else if (const auto* integer = std::get_if<std::int32_t>(&params[i])) {
      // Copied into a SQLINTEGER slot of `integers`, which was sized up front and so doesn't move
      // while later parameters are bound.
      integers[i] = *integer;
      rc = SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &integers[i], 0,
                            nullptr);
    } else {
      // Any other alternative binds as NULL: SQL_NULL_DATA tells the driver no buffer is read.
      indicators[i] = SQL_NULL_DATA;
      rc = SQLBindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_CHAR, text_sql_type(dialect_, 0), 1, 0, nullptr,
                            0, &indicators[i]);
    }
    if (!SQL_SUCCEEDED(rc)) return diagnostics(SQL_HANDLE_STMT, statement, "cannot bind a parameter");
  }
  SQLRETURN rc;
  // A prepared statement already holds its text; direct execution translates the neutral text on
  // each call.
  if (prepared) {
    rc = SQLExecute(statement);
  } else {
    std::vector<SQLCHAR> text = statement_text(dialect_, neutral_sql);
    rc = SQLExecDirect(statement, text.data(), SQL_NTS);
  }
  // SQL_NO_DATA counts as success: under ODBC 3 a searched update or delete that touches no rows
  // returns it.
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
    return diagnostics(SQL_HANDLE_STMT, statement, "statement failed");
  }
  return on_executed(statement);
}

Result Pool::run_on(Connection& connection, std::string_view neutral_sql, const Params& params,
                    const std::function<Result(void* statement)>& on_executed) {
  if (Result error = refuse_nul_text(params)) return error;
  SQLHSTMT statement = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection.handle(), &statement))) {
    return diagnostics(SQL_HANDLE_DBC, connection.handle(), "cannot allocate a statement");
  }
  // Frees the handle on every return path, after on_executed has consumed any rows.
  struct Free {
    SQLHSTMT handle;
    ~Free() { SQLFreeHandle(SQL_HANDLE_STMT, handle); }
  } free_statement{statement};
  return bind_and_execute(statement, false, neutral_sql, params, on_executed);
}

Result Pool::row_count(void* statement, std::int64_t* affected) {
  if (affected) {
    SQLLEN rows = 0;
    // rows starts at 0, which is what `affected` receives if the driver reports no count.
    SQLRowCount(statement, &rows);
    *affected = rows;
  }
  return std::nullopt;
}

// Each Row reads only the row just fetched, so on_row must read its columns before returning. A
// column read error stays on the Row for on_row to act on; it doesn't stop the loop.
Result Pool::fetch_rows(void* statement, const std::function<void(Row&)>& on_row) {
  for (;;) {
    const SQLRETURN rc = SQLFetch(statement);
    if (rc == SQL_NO_DATA) return std::nullopt;
    if (!SQL_SUCCEEDED(rc)) return diagnostics(SQL_HANDLE_STMT, statement, "fetch failed");
    Row row(statement);
    on_row(row);
  }
}

Result Pool::transaction(const std::function<Result(Transaction&)>& work) {
  std::unique_ptr<Connection> connection;
  if (Result error = acquire(connection)) return error;
  Lease lease(*this, std::move(connection));
  SQLHDBC handle = lease.connection().handle();
  auto set_autocommit = [&](bool on) -> Result {
    const auto value = on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
    if (SQL_SUCCEEDED(SQLSetConnectAttr(handle, SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(value)), 0))) {
      return std::nullopt;
    }
    return diagnostics(SQL_HANDLE_DBC, handle, "cannot change autocommit");
  };
  // Nothing has run yet; mark closes the connection only if the error says it is lost.
  if (Result error = set_autocommit(false)) {
    lease.mark(error);
    return error;
  }
  Transaction transaction(*this, lease.connection());
  Result result = work(transaction);
  transaction.release_statements();  // none may be open at commit
  if (result && lease.connection().dead()) result->dead = true;
  // Commits only on success; a failed commit becomes the result, so the rollback below runs for it
  // too.
  if (!result && !SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, handle, SQL_COMMIT))) {
    result = diagnostics(SQL_HANDLE_DBC, handle, "commit failed");
  }
  // The rollback's own outcome is ignored; the error that caused it is what is returned.
  if (result) SQLEndTran(SQL_HANDLE_DBC, handle, SQL_ROLLBACK);
  // Restored whatever happened, so later pool statements on this connection commit each on their
  // own.
  Result restored = set_autocommit(true);
  lease.mark(result);
  // 08003 is a connection-class state, so mark treats it as lost and release closes this
  // connection and the idle ones.
  if (restored) lease.mark(Error{restored->text, "08003"});  // never reuse it half-configured
  return result;
}

// A deadlock (40P01, or 40001 on SQL Server) is retried; any other state, such as a unique
// violation 23505, returns at once.
bool worth_retrying(const Error& error) { return error.sqlstate == "40001" || error.sqlstate == "40P01"; }

Result Pool::retried_transaction(const std::function<Result(Transaction&)>& work) {
  Result result;
  // Each attempt calls transaction afresh, with a connection from acquire and a new Transaction.
  // Every retryable failure is logged, the last included, and the last is returned.
  for (int attempt = 1; attempt <= kTransactionAttempts; ++attempt) {
    result = transaction(work);
    if (!result || !worth_retrying(*result)) return result;
    log::info("transaction given up by the database (attempt %d): %v", attempt, *result);
  }
  return result;
}

Dialect Transaction::dialect() const { return pool_.dialect(); }

Transaction::~Transaction() { release_statements(); }

// Run by the pool before commit and again by the destructor, when the map is already empty.
void Transaction::release_statements() {
  for (auto& [text, statement] : prepared_) SQLFreeHandle(SQL_HANDLE_STMT, statement);
  prepared_.clear();
}

// A transaction often runs the same few statements many times (an import's
// look-up and insert per record): each is prepared once and kept until the
// transaction ends, so nothing outlives it.
Result Transaction::run(std::string_view neutral_sql, const Params& params,
                        const std::function<Result(void* statement)>& on_executed) {
  if (Result error = refuse_nul_text(params)) return error;
  // TextHash and equal_to<> let the map be searched by string_view without building a string.
  auto found = prepared_.find(neutral_sql);
  if (found == prepared_.end()) {
    SQLHSTMT statement = nullptr;
    SQLHDBC handle = connection_.handle();
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, handle, &statement))) {
      return diagnostics(SQL_HANDLE_DBC, handle, "cannot allocate a statement");
    }
    std::vector<SQLCHAR> text = statement_text(pool_.dialect(), neutral_sql);
    // A failed prepare frees its handle and stores nothing, so the next call with this text
    // prepares it again.
    if (!SQL_SUCCEEDED(SQLPrepare(statement, text.data(), SQL_NTS))) {
      Result error = diagnostics(SQL_HANDLE_STMT, statement, "cannot prepare a statement");
      SQLFreeHandle(SQL_HANDLE_STMT, statement);
      return error;
    }
    found = prepared_.emplace(std::string(neutral_sql), statement).first;
  }
  SQLHSTMT statement = static_cast<SQLHSTMT>(found->second);
  // Closes any cursor left open and drops the previous bindings before binding again; a text run
  // twice in a row would otherwise find its earlier result still open.
  SQLFreeStmt(statement, SQL_CLOSE);
  SQLFreeStmt(statement, SQL_RESET_PARAMS);
  Result result = pool_.bind_and_execute(statement, true, neutral_sql, params, on_executed);
  // Closed again after the run, so no cursor stays open between statements on this connection.
  SQLFreeStmt(statement, SQL_CLOSE);
  return result;
}

Result Transaction::exec(std::string_view neutral_sql, const Params& params, std::int64_t* affected) {
  return run(neutral_sql, params, [&](void* statement) { return Pool::row_count(statement, affected); });
}

Result Transaction::query(std::string_view neutral_sql, const Params& params, const std::function<void(Row&)>& on_row) {
  return run(neutral_sql, params, [&](void* statement) { return Pool::fetch_rows(statement, on_row); });
}

Result Pool::exec(std::string_view neutral_sql, const Params& params, std::int64_t* affected) {
  return run(neutral_sql, params, [&](void* statement) { return row_count(statement, affected); });
}

Result Pool::query(std::string_view neutral_sql, const Params& params, const std::function<void(Row&)>& on_row) {
  return run(neutral_sql, params, [&](void* statement) { return fetch_rows(statement, on_row); });
}

Result insert_returning_id(Executor& db, std::string_view insert_sql, const Params& params, std::int32_t& id) {
  // On SQLite the insert and last_insert_rowid() run as two statements, and the rowid is the
  // connection's own, so the two must share a connection, as they do in a Transaction.
  if (db.dialect() != Dialect::Sqlite) return db.query_int(returning_id(db.dialect(), insert_sql), params, id);
  if (Result error = db.exec(insert_sql, params)) return error;
  return db.query_int("SELECT last_insert_rowid()", {}, id);
}

Result Executor::query_int(std::string_view neutral_sql, const Params& params, std::int32_t& out) {
  // Reset first, so a select that answers no row leaves 0; with several rows, the last row's value
  // and read error win.
  out = 0;
  Result row_error;
  Result error = query(neutral_sql, params, [&](Row& row) {
    out = row.integer_or_zero(0);
    row_error = row.error();
  });
  // A statement error outranks a row read error.
  return error ? error : row_error;
}

// Reads the column in 8192-byte chunks: each SQLGetData call gives at most 8191 bytes plus a
// terminating zero, and the indicator reports the bytes still left or SQL_NO_TOTAL.
std::optional<std::string> Row::text(int column) {
  auto* statement = static_cast<SQLHSTMT>(statement_);
  std::string value;
  char buffer[8192];
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc =
        SQLGetData(statement, static_cast<SQLUSMALLINT>(column + 1), SQL_C_CHAR, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) break;  // the whole value was read by earlier calls
    if (!SQL_SUCCEEDED(rc)) {
      if (!error_) error_ = diagnostics(SQL_HANDLE_STMT, statement, "cannot read a column");
      return std::nullopt;
    }
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    // A 10000-byte value first reports 10000, which is at least 8192, so 8191 bytes are kept and
    // the loop repeats; the second call reports 1809, which is appended, and the loop ends.
    const bool truncated = indicator == SQL_NO_TOTAL || indicator >= static_cast<SQLLEN>(sizeof buffer);
    value.append(buffer, truncated ? sizeof buffer - 1 : static_cast<std::size_t>(indicator));
    if (!truncated) break;
  }
  return value;
}

std::optional<std::int32_t> Row::integer(int column) {
  auto* statement = static_cast<SQLHSTMT>(statement_);
  SQLINTEGER value = 0;
  SQLLEN indicator = 0;
  // The driver converts the column to a 32-bit signed integer; a value outside that range fails
  // the call and marks the row.
  const SQLRETURN rc =
      SQLGetData(statement, static_cast<SQLUSMALLINT>(column + 1), SQL_C_SLONG, &value, sizeof value, &indicator);
  if (!SQL_SUCCEEDED(rc)) {
    if (!error_) error_ = diagnostics(SQL_HANDLE_STMT, statement, "cannot read a column");
    return std::nullopt;
  }
  if (indicator == SQL_NULL_DATA) return std::nullopt;
  return value;
}

}  // namespace zu::db
