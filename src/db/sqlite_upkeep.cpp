#include "db/sqlite_upkeep.hpp"

#include <cstdint>
#include <filesystem>

#include "db/connection_string.hpp"
#include "db/pool.hpp"

namespace zu::db::embedded {

Result set_memory_bounds(const RunPragma& run, int page_cache_kib, int memory_limit_kib) {
  // PRAGMA takes no parameters; the sizes are whole numbers from the settings.
  if (Result error = run("PRAGMA cache_size = -" + std::to_string(page_cache_kib), {})) return error;
  return run("PRAGMA soft_heap_limit = " + std::to_string(std::int64_t{memory_limit_kib} * 1024), [](Row&) {});
}

Result checkpoint_and_truncate(const RunPragma& run, bool& unusable) {
  const auto ignore_row = [](Row&) {};
  // While the checkpoint waits for readers to leave the log it holds the write
  // lock, so writers wait with it: it waits a moment, not the busy timeout.
  Result result = run("PRAGMA busy_timeout = 100", ignore_row);
  if (!result) {
    bool gave_up = false;  // the row: gave up on a busy lock, frames in the log, frames copied
    result = run("PRAGMA wal_checkpoint(TRUNCATE)", [&](Row& row) { gave_up = row.integer_or_zero(0) != 0; });
    if (!result && gave_up) result = Error{"readers kept the write-ahead log busy", "SQLITE_BUSY"};
  }
  // A connection that gives up on locks so soon can't serve.
  unusable = static_cast<bool>(run("PRAGMA busy_timeout = " + std::to_string(kEmbeddedBusyTimeoutMs), ignore_row));
  return result;
}

Result backup_to(Executor& db, const std::string& file) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::absolute(file, error);
  if (error) return Error{file + ": " + error.message(), ""};
  if (std::filesystem::exists(path, error)) return Error{file + " exists: a backup is written to a new file", ""};
  return db.exec("VACUUM INTO ?", {path.string()});
}

}  // namespace zu::db::embedded
