#pragma once
// The one connection pool through which every statement runs (ODBC).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/metrics.hpp"
#include "db/dialect.hpp"
#include "db/error.hpp"
#include "db/query.hpp"
#include "db/sqlite_upkeep.hpp"

namespace zu::db {

struct PoolLimits {
  int max_open = 10;  // connections open at once; a statement waits for a free one
  int max_idle = 3;   // connections kept open while unused
  // Connections beyond max_idle are closed once unused this long, so a burst
  // of concurrent requests doesn't open and close a connection per statement.
  std::chrono::milliseconds idle_grace{1000};
  // Embedded database: each connection's page cache, in KiB (SQLite's own
  // default), and a bound on the memory of all connections together: past it
  // a cache reuses its own pages instead of growing. The caches fill as the
  // database is read; without the bound the service's memory would grow by up
  // to max_open times the cache, by whichever connections a burst opens.
  int page_cache_kib = 2000;
  int memory_limit_kib = 4096;
  // Embedded database: how often the write-ahead log is checkpointed and cut
  // back to nothing (0: never). SQLite's own checkpoints copy the log into the
  // database but restart it only at a moment when no reader uses it; readers
  // that overlap all the time never leave one, and the log grows without end.
  std::chrono::seconds checkpoint_period{60};
};

// Runs of a transaction that a deadlock or serialisation failure ended.
inline constexpr int kTransactionAttempts = 3;

// The database gave up the transaction for another's sake: PostgreSQL's
// 40P01 (deadlock) and 40001 (serialisation failure), SQL Server's 40001
// (deadlock victim).
bool worth_retrying(const Error& error);

class Connection;
class Pool;
class Row;

// What statements run on: the pool, where each statement stands on its own,
// or a transaction. Storage code takes this so it can run either way.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual Dialect dialect() const = 0;

  // Runs an insert, update, delete or DDL statement. `affected` receives the
  // row count when given.
  virtual Result exec(std::string_view neutral_sql, const Params& params = {}, std::int64_t* affected = nullptr) = 0;
  Result exec(const Statement& statement) { return exec(statement.text, statement.params); }

  // Runs a select and hands each row to `on_row` as it is fetched, so large
  // results stream. `on_row` may run further statements on the pool.
  virtual Result query(std::string_view neutral_sql, const Params& params, const std::function<void(Row&)>& on_row) = 0;
  Result query(const Statement& statement, const std::function<void(Row&)>& on_row) {
    return query(statement.text, statement.params, on_row);
  }

  // A select of one integer (a count). NULL or no row gives 0.
  Result query_int(std::string_view neutral_sql, const Params& params, std::int32_t& out);
  Result query_int(const Statement& statement, std::int32_t& out) {
    return query_int(statement.text, statement.params, out);
  }
};

// Runs a single-row insert and reads the new row's [ID]: through
// returning_id on the databases that answer it, on SQLite by
// last_insert_rowid() on the same connection, so inside a transaction.
Result insert_returning_id(Executor& db, std::string_view insert_sql, const Params& params, std::int32_t& id);

// Statements that run on one connection inside one transaction.
class Transaction final : public Executor {
 public:
  ~Transaction() override;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  using Executor::exec;
  using Executor::query;
  Dialect dialect() const override;
  Result exec(std::string_view neutral_sql, const Params& params = {}, std::int64_t* affected = nullptr) override;
  Result query(std::string_view neutral_sql, const Params& params, const std::function<void(Row&)>& on_row) override;

 private:
  friend class Pool;
  Transaction(Pool& pool, Connection& connection) : pool_(pool), connection_(connection) {}
  Result run(std::string_view neutral_sql, const Params& params,
             const std::function<Result(void* statement)>& on_executed);
  void release_statements();

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  Pool& pool_;
  Connection& connection_;
  std::unordered_map<std::string, void*, TextHash, std::equal_to<>> prepared_;
};

// One result row. Columns are numbered from 0 in select order. A column that
// fails to read marks the row as failed; NULL reads as nullopt.
class Row {
 public:
  std::optional<std::string> text(int column);
  std::optional<std::int32_t> integer(int column);
  // Text with NULL read as empty.
  std::string text_or_empty(int column) { return text(column).value_or(std::string()); }
  std::int32_t integer_or_zero(int column) { return integer(column).value_or(0); }
  // The first read error of this row, if any.
  const Result& error() const { return error_; }

 private:
  friend class Pool;
  friend class Transaction;
  explicit Row(void* statement) : statement_(statement) {}
  void* statement_;
  Result error_;
};

class Pool final : public Executor {
 public:
  using Executor::exec;
  using Executor::query;

  Pool(Dialect dialect, std::string connection_string, PoolLimits limits = {});
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  Dialect dialect() const override { return dialect_; }
  // False when the ODBC environment could not be set up: nothing can run.
  bool ready() const { return environment_ != nullptr; }

  Result exec(std::string_view neutral_sql, const Params& params = {}, std::int64_t* affected = nullptr) override;
  Result query(std::string_view neutral_sql, const Params& params, const std::function<void(Row&)>& on_row) override;

  // Runs `work` inside one transaction on one connection: committed when
  // `work` returns no error, rolled back otherwise (and on a failed commit).
  Result transaction(const std::function<Result(Transaction&)>& work);

  // The same for a change that reads what it changes: `work` runs again,
  // from the start, when the database ended the transaction to break a
  // deadlock or for a serialisation failure, up to kTransactionAttempts in
  // all; then the last failure is returned. `work` must leave nothing behind
  // but what the transaction writes, since it may run more than once.
  Result retried_transaction(const std::function<Result(Transaction&)>& work);

  // Connections open now, idle or in use; and of those, idle.
  int open_connections();
  int idle_connections();
  // How long statements waited for a connection (0 when one was free).
  const metrics::Histogram& connection_waits() const { return connection_waits_; }

 private:
  class Lease;
  Result acquire(std::unique_ptr<Connection>& out);
  // What every new connection runs first (the embedded database's memory bounds).
  Result set_up(Connection& connection);
  // Embedded database: checkpoints the write-ahead log and truncates it.
  Result truncate_log();
  // Runs PRAGMAs on one connection, for the embedded database's upkeep.
  embedded::RunPragma pragma_runner(Connection& connection);
  void release(std::unique_ptr<Connection> connection, bool broken);
  friend class Transaction;
  Result run(std::string_view neutral_sql, const Params& params,
             const std::function<Result(void* statement)>& on_executed);
  Result run_on(Connection& connection, std::string_view neutral_sql, const Params& params,
                const std::function<Result(void* statement)>& on_executed);
  Result bind_and_execute(void* statement, bool prepared, std::string_view neutral_sql, const Params& params,
                          const std::function<Result(void* statement)>& on_executed);
  static Result fetch_rows(void* statement, const std::function<void(Row&)>& on_row);
  static Result row_count(void* statement, std::int64_t* affected);

  Dialect dialect_;
  std::string connection_string_;
  PoolLimits limits_;
  void* environment_ = nullptr;
  std::mutex mutex_;
  std::condition_variable freed_;
  struct Idle {
    std::unique_ptr<Connection> connection;
    std::chrono::steady_clock::time_point since;
  };
  void close_surplus_idle();
  std::vector<Idle> idle_;  // most recently used last
  int open_ = 0;
  metrics::Histogram connection_waits_{metrics::duration_buckets()};
  std::condition_variable_any janitor_wake_;
  std::jthread janitor_;  // last member: stopped and joined first
};

}  // namespace zu::db
