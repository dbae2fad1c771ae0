#pragma once
// The operations listener: /healthz, /readyz and /metrics, on a port of its
// own (ops_address, ops_port), GET only.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/request_metrics.hpp"
#include "db/pool.hpp"
#include "db/task_turns.hpp"
#include "http/server.hpp"

namespace zu::app {

// Runs a trivial statement on a thread of its own, so that a caller waits a
// bounded time even when the database hangs. One probe at a time: a caller
// that comes while one still runs waits for that one.
class DatabaseProbe {
 public:
  // With `turns`, a probe also reads how long ago any instance's warning
  // pass completed (see shared_pass_age).
  explicit DatabaseProbe(db::Pool& db, db::TaskTurns* turns = nullptr) : db_(db), turns_(turns) {}
  ~DatabaseProbe();
  // nullopt when the statement succeeded within `limit`; otherwise why not.
  std::optional<std::string> check(std::chrono::milliseconds limit);
  // Seconds since a warning pass of any instance on the database completed,
  // as the last probe read it: of several instances one passes each hour.
  std::optional<std::int32_t> shared_pass_age();

 private:
  db::Pool& db_;
  db::TaskTurns* turns_;
  std::optional<std::int32_t> shared_pass_age_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool running_ = false;
  std::uint64_t finished_ = 0;  // probes finished so far
  std::optional<std::string> last_failure_;
  std::thread thread_;
};

struct OperationsContext {
  db::Pool* db = nullptr;
  const RequestMetrics* requests = nullptr;
  std::string export_dir;
  std::string version;
};

// How old the last completed warning pass may be for the service to be ready.
inline constexpr std::chrono::hours kWarningPassMaxAge{2};
// How long /readyz waits for the database.
inline constexpr std::chrono::seconds kReadinessDatabaseLimit{2};

// The listener's handlers; `context` and the probe must outlive serving.
http::Dispatch operations_dispatch(const OperationsContext& context, DatabaseProbe& probe);

}  // namespace zu::app
