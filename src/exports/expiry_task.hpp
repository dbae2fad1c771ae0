#pragma once
#include <cstdint>
#include <filesystem>
#include <thread>

#include "db/task_turns.hpp"

namespace zu::exports {

// Export files live this long, counted from their request's start second.
inline constexpr std::int64_t kExportLifetimeSeconds = 60;

// One pass: deletes the export files of `dir` older than the lifetime at
// `now_seconds` (seconds since 1970). Entries without a numeric name stem stay.
void expire_export_files(const std::filesystem::path& dir, std::int64_t now_seconds);

// checkFileExpired: runs a pass over `dir` about every three minutes on the
// returned thread, until it is asked to stop. With `turns`, the instances
// that share the directory take turns (the turn is named after it); each
// instance with a directory of its own cleans its own.
std::jthread start_export_expiry(std::filesystem::path dir, db::TaskTurns* turns = nullptr);

}  // namespace zu::exports
