/*
 * Deletes expired export files, either in one direct pass or on a background thread that repeats
 * the pass. The thread first runs a pass one kPassPeriod after it starts, waking at least every
 * kSleep to notice a stop request. When a TaskTurns is given, it runs a pass only after taking the
 * directory's named turn. A file's age comes from the nanosecond start time in its name, not from
 * file-system timestamps.
 */
#include "exports/expiry_task.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.hpp"
#include "exports/file_store.hpp"

namespace zu::exports {

namespace {

constexpr std::chrono::seconds kPassPeriod{180};
constexpr std::chrono::seconds kSleep{60};

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Held a little less than the period, so the instance that cleaned takes
// its next turn again.
constexpr std::chrono::seconds kTurnHold = kPassPeriod - std::chrono::seconds(10);

}  // namespace

void expire_export_files(const std::filesystem::path& dir, std::int64_t now) {
  std::error_code ec;
  std::vector<std::filesystem::path> entries;
  // Entries are collected first and sorted, so each pass visits the names in a fixed order. Any
  // error while reading the directory ends the pass before anything is deleted.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  if (ec) {
    log::error("checkFileExpired read dir failed:", ec.message());
    return;
  }
  std::sort(entries.begin(), entries.end());
  for (const auto& entry : entries) {
    const std::string name = entry.filename().string();
    const auto stem = export_file_stem(name);
    if (!stem) continue;
    log::info(std::string(*stem));
    const auto created = export_file_second(name);
    // Example: with the 60-second lifetime, a file started in second 1000 is removed from second
    // 1061 on. A name whose stem is not a number gives no second, so that file stays.
    if (created && now - *created > kExportLifetimeSeconds) {
      std::filesystem::remove(entry, ec);  // a failed deletion waits for the next pass
    }
  }
}

std::jthread start_export_expiry(std::filesystem::path dir, db::TaskTurns* turns) {
  return std::jthread([dir = std::move(dir), turns](std::stop_token stop) {
    std::error_code ec;
    // The turn name uses the resolved path when it can be found, so two spellings of one directory
    // share a turn.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(dir, ec);
    const std::string turn = "export_expiry " + (ec ? dir : canonical).string();
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    auto next_tick = std::chrono::steady_clock::now() + kPassPeriod;
    while (!stop.stop_requested()) {
      if (std::chrono::steady_clock::now() >= next_tick) {
        if (!turns || turns->take(turn, kTurnHold)) expire_export_files(dir, now_seconds());
        next_tick = std::chrono::steady_clock::now() + kPassPeriod;
        continue;
      }
      // The predicate never ends the wait, so it returns after kSleep or as soon as a stop is
      // requested.
      wake.wait_for(lock, stop, kSleep, [] { return false; });
    }
  });
}

}  // namespace zu::exports
