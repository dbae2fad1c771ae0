#pragma once

// The log file on disk: moved aside when it reaches a size or the local day
// changes, rotated files kept for a number of days.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

namespace zu::log {

struct RotationLimits {
  std::uintmax_t max_size = 52'428'800;  // 0: no size limit
  bool daily = true;
  int max_days = 10;  // days rotated files are kept; 0: keep all
};

// The local calendar time the file's dates and the log lines are written in.
std::tm local_time(std::chrono::system_clock::time_point time);

// A rotated file is named after the active one with the date of the rotation
// and the lowest free number: zu.log becomes zu.2024-03-05.001.log. Every
// public call is serialised by one lock, so lines of concurrent writers never
// interleave. A rotation that fails is reported on stderr and the old file
// stays the active one.
class RotatingFile {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  using Limits = RotationLimits;

  // Opens (creating directory and file when missing) for appending; see is_open().
  explicit RotatingFile(std::filesystem::path file, Limits limits = {}, Clock clock = {});
  ~RotatingFile();
  RotatingFile(const RotatingFile&) = delete;
  RotatingFile& operator=(const RotatingFile&) = delete;

  bool is_open() const;
  std::uintmax_t size() const;
  const std::filesystem::path& path() const { return file_; }
  std::chrono::system_clock::time_point now() const { return clock_(); }

  // Rotates first when the size limit is reached or the day changed, then
  // writes the whole text before returning. Dropped while the file is closed.
  void write(std::string_view text);

  // The midnight check: rotates when the local day differs from the file's.
  void rotate_if_new_day();

 private:
  bool open_active();
  void close_active();
  bool rotation_due(std::chrono::system_clock::time_point now) const;
  void rotate(std::chrono::system_clock::time_point now);
  std::optional<std::filesystem::path> free_rotated_name(std::chrono::system_clock::time_point now) const;
  void remove_expired(std::chrono::system_clock::time_point now) const;

  std::filesystem::path file_;
  Limits limits_;
  Clock clock_;
  mutable std::mutex mutex_;
  int fd_ = -1;
  std::uintmax_t size_ = 0;
  int day_ = 0;  // local date of the active file as yyyymmdd
};

}  // namespace zu::log
