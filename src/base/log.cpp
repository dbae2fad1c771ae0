/*
 * Formats log messages and lines and keeps one process-wide logger that writes them to a
 * RotatingFile. A message either has its values put in at its %s/%v/%d verbs or has them appended
 * after blanks; format_line then adds a local timestamp, level mark and optional source. All
 * logger state sits in one ProcessLog, whose mutex serialises open(), write() and the midnight
 * rotation. open() installs the file and starts, once per process, a detached thread that sleeps
 * to each local midnight and asks the file to rotate.
 */
#include "base/log.hpp"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

namespace zu::log {

using std::chrono::system_clock;

// ---------------------------------------------------------------------------
// Message formatting

namespace {

std::string with_values_appended(std::string_view message, std::span<const std::string> values) {
  std::string out(message);
  for (const auto& value : values) {
    out += ' ';
    out += value;
  }
  return out;
}

bool is_verb(char c) { return c == 's' || c == 'v' || c == 'd'; }

// Each verb that still has a value takes the next one and skips its letter: "%s rows in %d ms"
// with {"5","12"} gives "5 rows in 12 ms". A "%" with no verb after it, or with no value left, is
// copied as is.
std::string with_values_put_in(std::string_view format, std::span<const std::string> values) {
  std::string out;
  std::size_t next_value = 0;
  for (std::size_t at = 0; at < format.size(); ++at) {
    const bool verb = format[at] == '%' && at + 1 < format.size() && is_verb(format[at + 1]);
    if (verb && next_value < values.size()) {
      out += values[next_value++];
      ++at;
    } else {
      out += format[at];
    }
  }
  return out;
}

}  // namespace

std::string format_message(std::string_view message, std::span<const std::string> values) {
  // With no values the message is kept verbatim, even when it holds a "%".
  if (values.empty()) return std::string(message);
  if (is_format(message)) return with_values_put_in(message, values);
  return with_values_appended(message, values);
}

// ---------------------------------------------------------------------------
// Line form

namespace {

std::string_view level_mark(Level level) { return level == Level::Error ? "[E]" : "[I]"; }

std::string_view base_name(std::string_view file) {
  const auto slash = file.find_last_of('/');
  return slash == std::string_view::npos ? file : file.substr(slash + 1);
}

}  // namespace

std::string format_line(system_clock::time_point time, Level level, std::optional<std::string_view> source,
                        std::string_view message) {
  const auto whole_seconds = std::chrono::floor<std::chrono::seconds>(time);
  // The fraction past the whole second, e.g. 250 for 12:00:03.250.
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time - whole_seconds).count();
  const std::tm local = local_time(time);
  char stamp[96];
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d.%03d ", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(millis));
  std::string line = stamp;
  line += level_mark(level);
  line += ' ';
  if (source) {
    line += '[';
    line += *source;
    line += "] ";
  }
  // This blank always follows, so the message comes after two blanks: "[I]  message" or "[I]
  // [a.cpp:9]  message".
  line += ' ';
  line += message;
  line += '\n';
  return line;
}

// ---------------------------------------------------------------------------
// Process-wide logger

namespace {

struct ProcessLog {
  std::mutex mutex;
  std::unique_ptr<RotatingFile> file;
  bool include_source = false;
  std::atomic<bool> enabled{false};
};

// Never destroyed: the midnight thread and late log calls may outlive main().
ProcessLog& process_log() {
  static auto* log = new ProcessLog;
  return *log;
}

system_clock::time_point next_local_midnight(system_clock::time_point now) {
  std::tm local = local_time(now);
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  // mktime normalises an overflowing day, so January 31 becomes February 1; tm_isdst = -1 lets it
  // decide daylight saving.
  local.tm_mday += 1;
  local.tm_isdst = -1;
  const std::time_t midnight = std::mktime(&local);
  // When mktime cannot convert, the watcher tries again in an hour instead of stopping.
  if (midnight == std::time_t(-1)) return now + std::chrono::hours(1);
  return system_clock::from_time_t(midnight);
}

void rotate_if_new_day() noexcept {
  try {
    auto& log = process_log();
    std::lock_guard lock(log.mutex);
    if (log.file) log.file->rotate_if_new_day();
  } catch (const std::exception& e) {
    // The thread must live on: the next midnight, or the next line, tries again.
    std::fprintf(stderr, "log midnight rotation failed: %s\n", e.what());
  }
}

[[noreturn]] void watch_midnights() {
  for (;;) {
    const auto midnight = next_local_midnight(system_clock::now());
    while (system_clock::now() < midnight) std::this_thread::sleep_until(midnight);
    rotate_if_new_day();
  }
}

void start_midnight_watch() {
  static std::once_flag started;
  // Every open() calls this, but only the first starts a watcher thread.
  std::call_once(started, [] {
    try {
      std::thread(watch_midnights).detach();
    } catch (const std::system_error& e) {
      std::fprintf(stderr, "log midnight rotation not started: %s\n", e.what());
    }
  });
}

}  // namespace

bool detail::enabled() noexcept { return process_log().enabled.load(std::memory_order_acquire); }

void open(const std::filesystem::path& file, bool include_source, const RotationLimits& limits) noexcept {
  try {
    auto opened = std::make_unique<RotatingFile>(file, limits);
    // A file that did not open is dropped, so enabled stays false and log calls return early.
    if (!opened->is_open()) opened.reset();
    auto& log = process_log();
    {
      std::lock_guard lock(log.mutex);
      log.file = std::move(opened);
      log.include_source = include_source;
      // The release store pairs with the acquire load in detail::enabled(), which info and error
      // read without the mutex.
      log.enabled.store(log.file != nullptr, std::memory_order_release);
    }
    start_midnight_watch();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "log %s not opened: %s\n", file.c_str(), e.what());
  }
}

void write(Level level, std::source_location where, std::string_view message) noexcept {
  try {
    auto& log = process_log();
    std::lock_guard lock(log.mutex);
    // The file is checked again under the lock because enabled() was read without it.
    if (!log.file) return;
    std::optional<std::string_view> source;
    std::string position;
    if (log.include_source) {
      // `position` outlives the view in `source`, which format_line reads below.
      position = std::string(base_name(where.file_name())) + ":" + std::to_string(where.line());
      source = position;
    }
    log.file->write(format_line(log.file->now(), level, source, message));
  } catch (...) {
    // Dropped (out of memory): logging never turns into a failure of the caller.
  }
}

void info(Message message) noexcept {
  if (detail::enabled()) write(Level::Info, message.where(), message.text());
}

void error(Message message) noexcept {
  if (detail::enabled()) write(Level::Error, message.where(), message.text());
}

}  // namespace zu::log
