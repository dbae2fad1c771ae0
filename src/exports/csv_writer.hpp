#pragma once

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zu::exports {

// Whether a field has to be enclosed in double quotes. A field is quoted when
// it holds a comma, a double quote, CR or LF, when it is exactly "\." (which
// some database loaders read as end-of-data), or when it begins with a
// white-space character. White space here is the Unicode White_Space set
// (ASCII blanks plus e.g. U+00A0 and the ideographic space U+3000): product
// names typed with a full-width leading space must survive readers that trim
// unquoted fields. Empty fields stay bare.
bool csv_field_needs_quotes(std::string_view field);

// The field as it appears in a record: quoted with inner quotes doubled when
// csv_field_needs_quotes says so, otherwise unchanged. Bytes (CR, LF inside
// quotes, UTF-8) are never translated.
std::string csv_field(std::string_view field);

// Writes comma-separated records ended by a single LF. Output is buffered;
// the first write error is kept and reported by finish(), later records are
// dropped once an error happened.
class CsvWriter {
 public:
  // Writes to a descriptor the caller keeps ownership of.
  explicit CsvWriter(int fd);
  // Writes to a stream the caller keeps ownership of; finish() flushes it.
  explicit CsvWriter(std::FILE* stream);

  // Opens (creating or truncating) a file with mode 0644 and owns the
  // descriptor; finish() closes it. nullopt with error text on failure.
  static std::optional<CsvWriter> create(const std::filesystem::path& path, std::string& error);

  CsvWriter(CsvWriter&& other) noexcept;
  CsvWriter& operator=(CsvWriter&& other) noexcept;
  CsvWriter(const CsvWriter&) = delete;
  CsvWriter& operator=(const CsvWriter&) = delete;
  // Flushes and closes an owned descriptor if finish() was not called;
  // errors are lost then.
  ~CsvWriter();

  // The three bytes EF BB BF, so that spreadsheet programs read UTF-8.
  void write_bom();
  void write_record(std::initializer_list<std::string_view> fields);
  void write_record(const std::vector<std::string>& fields);

  // Flushes everything (and closes an owned descriptor). false with the
  // first error's text when any write, flush or close failed. Further
  // calls return the same result.
  bool finish(std::string& error);

 private:
  CsvWriter(int fd, bool owns_fd);

  template <typename Range>
  void append_record(const Range& fields);
  void append_field(std::string_view field);
  void flush_if_full();
  void flush();
  void write_out(const char* data, std::size_t size);
  void fail(std::string message);
  void release() noexcept;

  int fd_ = -1;
  std::FILE* stream_ = nullptr;
  bool owns_fd_ = false;
  bool finished_ = false;
  std::string buffer_;
  std::string error_;
};

}  // namespace zu::exports
