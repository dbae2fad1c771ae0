/*
 * Keeps one append-only log file open by descriptor and moves it aside by size or by local day.
 * Every public method takes mutex_, and write checks rotation_due before each text. rotate closes
 * the descriptor, renames the file to the first free dated name, reopens the same path and then
 * prunes old rotated files. fd_, size_ and day_ describe the active file and are set together by
 * open_active; while fd_ is -1, write drops text.
 */
#include "base/log_file.hpp"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zu::log {

using std::chrono::system_clock;

std::tm local_time(system_clock::time_point time) {
  // Only whole seconds count: the fraction is dropped before the conversion to time_t, and
  // localtime_r fills a tm the caller owns, so concurrent callers share no result.
  const std::time_t seconds = system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

namespace {

int local_day(system_clock::time_point time) {
  const std::tm local = local_time(time);
  // Packs the date into one comparable number: 2024-03-05 has tm_year 124 and tm_mon 2, giving
  // 20240000 + 300 + 5 = 20240305.
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

}  // namespace

RotatingFile::RotatingFile(std::filesystem::path file, Limits limits, Clock clock)
    : file_(std::move(file)),
      limits_(limits),
      clock_(clock ? std::move(clock) : Clock([] { return system_clock::now(); })) {
  std::lock_guard lock(mutex_);
  open_active();
}

RotatingFile::~RotatingFile() { close_active(); }

bool RotatingFile::is_open() const {
  std::lock_guard lock(mutex_);
  return fd_ >= 0;
}

std::uintmax_t RotatingFile::size() const {
  std::lock_guard lock(mutex_);
  return size_;
}

void RotatingFile::write(std::string_view text) {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  // The check runs before writing, so each text lands whole in one file and can carry it past the
  // limit: with max_size 100 and size_ 95, a 10-byte text is written (size_ 105) and the next
  // write rotates first.
  if (fd_ >= 0 && rotation_due(now)) rotate(now);
  if (fd_ < 0) return;
  std::size_t written = 0;
  while (written < text.size()) {
    const auto n = ::write(fd_, text.data() + written, text.size() - written);
    if (n < 0) {
      // An interrupted call is retried; any other error ends the loop, and only the bytes already
      // written are added to size_.
      if (errno == EINTR) continue;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  size_ += written;
}

void RotatingFile::rotate_if_new_day() {
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  if (fd_ >= 0 && limits_.daily && local_day(now) != day_) rotate(now);
}

bool RotatingFile::open_active() {
  std::error_code ignored;
  // A failure to create the directory is ignored; open then fails and leaves fd_ at -1.
  if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ignored);
  fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) return false;
  struct stat info {};
  // An existing file is appended to, so its current length counts toward the size limit; when
  // fstat fails the count starts at 0.
  size_ = ::fstat(fd_, &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
  day_ = local_day(clock_());
  return true;
}

void RotatingFile::close_active() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RotatingFile::rotation_due(system_clock::time_point now) const {
  if (limits_.max_size > 0 && size_ >= limits_.max_size) return true;
  return limits_.daily && local_day(now) != day_;
}

std::optional<std::filesystem::path> RotatingFile::free_rotated_name(system_clock::time_point now) const {
  const std::tm local = local_time(now);
  const std::string stem = file_.stem().string();
  const std::string extension = file_.extension().string();
  for (int number = 1; number <= 999; ++number) {
    char middle[32];
    std::snprintf(middle, sizeof middle, ".%04d-%02d-%02d.%03d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  number);
    // The date is taken from now, so a daily rotation just after midnight names the file after the
    // new day; symlink_status counts even a dangling link as taken.
    auto candidate = file_.parent_path() / (stem + middle + extension);
    std::error_code ec;
    if (std::filesystem::symlink_status(candidate, ec).type() == std::filesystem::file_type::not_found)
      return candidate;
  }
  return std::nullopt;
}

// Moves the active file aside under the lowest free dated number and starts a
// new one. On failure the old file stays the active one.
void RotatingFile::rotate(system_clock::time_point now) {
  const auto target = free_rotated_name(now);
  if (!target) {
    std::fprintf(stderr, "log rotation of %s failed: all 999 numbered names for today are taken\n", file_.c_str());
    day_ = local_day(now);  // retry with the next day rather than on every line
    return;
  }
  // The path is reopened whether or not the rename worked: a fresh file after a rename, the old
  // file again after a failed one.
  close_active();
  std::error_code ec;
  std::filesystem::rename(file_, *target, ec);
  if (ec)
    std::fprintf(stderr, "log rotation of %s to %s failed: %s\n", file_.c_str(), target->c_str(), ec.message().c_str());
  open_active();
  if (!ec) remove_expired(now);
}

void RotatingFile::remove_expired(system_clock::time_point now) const {
  if (limits_.max_days <= 0) return;
  // The cut-off is expressed in the file clock so it compares directly with last_write_time: with
  // max_days 10, a file last written more than ten days before now is removed.
  const auto oldest_kept = std::chrono::file_clock::from_sys(now - std::chrono::days(limits_.max_days));
  const std::string prefix = file_.stem().string();
  const std::string suffix = file_.extension().string();
  const auto active_name = file_.filename();
  std::error_code ec;
  auto directory = file_.has_parent_path() ? file_.parent_path() : std::filesystem::path(".");
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const auto& path = it->path();
    const std::string name = path.filename().string();
    // Any entry whose name starts with the active stem and ends with its extension counts as
    // rotated, except the active file itself; an error on one entry skips only that entry.
    if (path.filename() == active_name || !name.starts_with(prefix) || !name.ends_with(suffix)) continue;
    std::error_code entry_error;
    if (!it->is_regular_file(entry_error)) continue;
    const auto modified = it->last_write_time(entry_error);
    if (!entry_error && modified < oldest_kept) std::filesystem::remove(path, entry_error);
  }
}

}  // namespace zu::log
