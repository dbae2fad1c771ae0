#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zu::exports {

// The directory every export is written to, downloaded from and expired in:
// "file" inside the executable's directory. The service never creates it.
std::filesystem::path export_dir(const std::filesystem::path& module_dir);

struct ExportFile {
    std::string name;             // bare name, the reply's fileId
    std::filesystem::path path;   // dir / name
};

// How many successive nanosecond names create_export_file tries.
inline constexpr int kExportNameAttempts = 1000;

// Reserves a new empty file named "<start_ns>.<ext>" (mode 0644, created
// exclusively) in dir. When that name is taken - two exports started in the
// same nanosecond - it moves on to start_ns + 1, + 2, ... so no two exports
// ever share a file; the name still reads as the request's start time to
// the nanosecond, so expiry treats it alike. The caller then overwrites the
// reserved file with its content. false with error text when dir is missing
// or unwritable, or when every attempted name is taken.
bool create_export_file(const std::filesystem::path& dir, std::int64_t start_ns,
                        std::string_view ext, ExportFile& out, std::string& error);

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
