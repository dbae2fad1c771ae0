#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace zu::exports {

// The directory every export is written to, downloaded from and expired in,
// unless the setting export_dir names another: "file" inside the
// executable's directory. The service never creates it.
std::filesystem::path export_dir(const std::filesystem::path& module_dir);

struct ExportFile {
  std::string name;            // bare name, the reply's fileId
  std::filesystem::path path;  // dir / name
};

// How many successive nanosecond names create_export_file tries.
inline constexpr int kExportNameAttempts = 1000;

// Bounds of the export store: files and bytes in the directory at once.
struct StoreLimits {
  std::size_t max_files = std::numeric_limits<std::size_t>::max();
  std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max();
};

struct StoreUsage {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
};

// The regular files in `dir` and their bytes.
StoreUsage store_usage(const std::filesystem::path& dir);

// Reserves a new empty file named "<start_ns>.<ext>" (mode 0600, created
// exclusively) in dir. When that name is taken - two exports started in the
// same nanosecond - it moves on to start_ns + 1, + 2, ... so no two exports
// ever share a file; the name still reads as the request's start time to
// the nanosecond, so expiry treats it alike. The caller then overwrites the
// reserved file with its content. false with error text when dir is missing
// or unwritable, when every attempted name is taken, or when the store holds
// as many files or bytes as `limits` allow (its usage is read at most once a
// second, with the files reserved since counted in).
bool create_export_file(const std::filesystem::path& dir, std::int64_t start_ns, std::string_view ext, ExportFile& out,
                        std::string& error, const StoreLimits& limits = {});

// Whether a requested download id can only name an entry directly inside the
// export directory: not empty, not ".", and free of '/', '\\', ".." and NUL.
// Whether it names a directory is for the caller to check on the real path.
bool is_bare_file_name(std::string_view id);

// The part of a directory entry's name before its first '.'; nullopt when the
// name has no '.' (such entries are never expired).
std::optional<std::string_view> export_file_stem(std::string_view entry_name);

// The second an export file was started in: the stem parsed as a signed
// 64-bit decimal ("+" or "-" sign allowed, nothing else around the digits),
// divided by 1,000,000,000 truncating toward zero. nullopt when the name has
// no '.' or the stem is not such a number.
std::optional<std::int64_t> export_file_second(std::string_view entry_name);

}  // namespace zu::exports
