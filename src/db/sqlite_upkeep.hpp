#pragma once
// The embedded database's upkeep: the memory bounds every new connection
// takes, the periodic checkpoint that cuts the write-ahead log back, and the
// online backup.
#include <functional>
#include <string>

#include "db/error.hpp"

namespace zu::db {

class Row;
class Executor;

namespace embedded {

// Runs one PRAGMA on the connection at hand; `on_row` for one that answers
// with a row, none for one that doesn't.
using RunPragma = std::function<Result(const std::string& pragma, const std::function<void(Row&)>& on_row)>;

// Each connection's page cache, in KiB, and the soft heap limit of all
// connections together (process-wide: each connection sets the same).
Result set_memory_bounds(const RunPragma& run, int page_cache_kib, int memory_limit_kib);

// Checkpoints the write-ahead log into the database and truncates it, waiting
// at most a moment for readers. `unusable` when the connection could not be
// given its usual busy timeout back (it must not serve again).
Result checkpoint_and_truncate(const RunPragma& run, bool& unusable);

// An online, consistent copy of the whole database into a new file (SQLite's
// VACUUM INTO, one read transaction): requests go on reading and writing
// meanwhile. Refused when the file exists.
Result backup_to(Executor& db, const std::string& file);

}  // namespace embedded
}  // namespace zu::db
