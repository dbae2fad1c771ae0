#pragma once
#include <cstdint>
#include <filesystem>
#include <thread>

namespace zu::exports {

// Export files live this long, counted from their request's start second.
inline constexpr std::int64_t kExportLifetimeSeconds = 60;

// One pass: deletes the export files of `dir` older than the lifetime at
// `now_seconds` (seconds since 1970). Entries without a numeric name stem stay.
void expire_export_files(const std::filesystem::path& dir, std::int64_t now_seconds);

// checkFileExpired: runs a pass about every three minutes on the returned
// thread, until it is asked to stop.
std::jthread start_export_expiry();

}  // namespace zu::exports
