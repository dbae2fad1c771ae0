/*
 * Reserves uniquely named export files, reads their names back as start seconds and checks
 * download ids. When limits are set, create_export_file first asks a process-wide UsageCache for
 * room. It then creates "<nanoseconds>.<ext>" exclusively, stepping the number up while names are
 * taken. Expiry later reads the second back through export_file_stem and export_file_second. The
 * cache is shared by all callers under a mutex and is read again from disk when the directory
 * changes or its last reading is a second old.
 */
#include "exports/file_store.hpp"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace zu::exports {
namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::string export_file_name(std::int64_t start_ns, std::string_view ext) {
  std::string name = std::to_string(start_ns);
  name.push_back('.');
  name.append(ext);
  return name;
}

// Result of one exclusive creation attempt: 0 created, else errno.
int create_exclusive(const std::filesystem::path& path) {
  int fd;
  do {
    // O_EXCL makes creation fail with EEXIST when the name exists, so two exports can never claim
    // one file. An interrupted open is retried, and the descriptor is closed at once because only
    // the name is being reserved.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return errno;
  }
  ::close(fd);
  return 0;
}

std::optional<std::int64_t> parse_int64(std::string_view text) {
  // Only a '-' is understood by from_chars; a '+' is accepted here too,
  // but not a '+' followed by another sign.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') {
      return std::nullopt;
    }
  }
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, ec] = std::from_chars(text.data(), end, value);
  // from_chars rejects empty text, leading blanks and overflow, and a stop short of the end means
  // trailing characters. So "+5" gives 5, while "+-5", "5x" and "" give nullopt.
  if (ec != std::errc() || stop != end || text.empty()) {
    return std::nullopt;
  }
  return value;
}

// The store's usage as last read, and the files reserved since: reading the
// directory for every export would cost each one a stat per file kept.
class UsageCache {
 public:
  std::string reserve(const std::filesystem::path& dir, const StoreLimits& limits) {
    constexpr std::chrono::seconds kFresh{1};
    std::lock_guard hold(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (dir != dir_ || now - read_at_ >= kFresh) {
      usage_ = store_usage(dir);
      dir_ = dir;
      read_at_ = now;
    }
    // Only the file count grows between reads. Bytes written into reserved files show up at the
    // next read of the directory.
    if (usage_.files >= limits.max_files || usage_.bytes >= limits.max_bytes) {
      return "export store full: " + std::to_string(usage_.files) + " files, " + std::to_string(usage_.bytes) +
             " bytes (at most " + std::to_string(limits.max_files) + " files, " + std::to_string(limits.max_bytes) +
             " bytes)";
    }
    ++usage_.files;
    return {};
  }

 private:
  std::mutex mutex_;
  std::filesystem::path dir_;
  std::chrono::steady_clock::time_point read_at_{};
  StoreUsage usage_;
};

bool unlimited(const StoreLimits& limits) {
  return limits.max_files == std::numeric_limits<std::size_t>::max() &&
         limits.max_bytes == std::numeric_limits<std::uint64_t>::max();
}

}  // namespace

StoreUsage store_usage(const std::filesystem::path& dir) {
  StoreUsage usage;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    // Entries that are not regular files are skipped. A file whose size cannot be read still
    // counts as a file but adds no bytes. An error while advancing the iterator ends the count
    // with what was gathered so far.
    if (!it->is_regular_file(entry_ec)) continue;
    const std::uintmax_t size = it->file_size(entry_ec);
    ++usage.files;
    if (!entry_ec) usage.bytes += size;
  }
  return usage;
}

std::filesystem::path export_dir(const std::filesystem::path& module_dir) { return module_dir / "file"; }

bool create_export_file(const std::filesystem::path& dir, std::int64_t start_ns, std::string_view ext, ExportFile& out,
                        std::string& error, const StoreLimits& limits) {
  // With the default limits, no usage is read at all.
  if (!unlimited(limits)) {
    static UsageCache cache;
    error = cache.reserve(dir, limits);
    if (!error.empty()) return false;
  }
  std::int64_t candidate = start_ns;
  for (int attempt = 0; attempt < kExportNameAttempts; ++attempt) {
    std::string name = export_file_name(candidate, ext);
    std::filesystem::path path = dir / name;
    int err = create_exclusive(path);
    if (err == 0) {
      out.name = std::move(name);
      out.path = std::move(path);
      return true;
    }
    if (err != EEXIST) {
      error = "create " + path.string() + ": " + std::strerror(err);
      return false;
    }
    // Stopping at the int64 maximum keeps candidate from overflowing. Otherwise up to
    // kExportNameAttempts names are tried, e.g. 123.xlsx, 124.xlsx, and so on up to 1122.xlsx.
    if (candidate == std::numeric_limits<std::int64_t>::max()) {
      break;
    }
    ++candidate;
  }
  error =
      "create export file in " + dir.string() + ": every name from " + export_file_name(start_ns, ext) + " on is taken";
  return false;
}

bool is_bare_file_name(std::string_view id) {
  if (id.empty() || id == ".") {
    return false;
  }
  // The explicit length 3 keeps the NUL byte in the set of rejected characters.
  if (id.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return false;
  }
  return id.find("..") == std::string_view::npos;
}

std::optional<std::string_view> export_file_stem(std::string_view entry_name) {
  std::size_t dot = entry_name.find('.');
  if (dot == std::string_view::npos) {
    return std::nullopt;
  }
  return entry_name.substr(0, dot);
}

std::optional<std::int64_t> export_file_second(std::string_view entry_name) {
  std::optional<std::string_view> stem = export_file_stem(entry_name);
  if (!stem) {
    return std::nullopt;
  }
  std::optional<std::int64_t> nanos = parse_int64(*stem);
  if (!nanos) {
    return std::nullopt;
  }
  // Division truncates toward zero: "1500000000.csv" gives second 1, and "-1500000000.csv" gives
  // -1.
  return *nanos / kNanosPerSecond;
}

}  // namespace zu::exports
