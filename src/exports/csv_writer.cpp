/*
 * Writes CSV records into a buffer that is drained, once it reaches 64 KiB, to either a stdio
 * stream or a raw descriptor. A field is quoted only when it needs quotes, with embedded quotes
 * doubled. Errors are sticky: the first one is kept and later buffered output is dropped. finish
 * drains the rest, flushes the stream, closes a descriptor the writer opened itself and reports
 * the kept error. The destructor and move assignment call finish when it hasn't run.
 */
#include "exports/csv_writer.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace zu::exports {
namespace {

// The check runs after a whole record is appended, so the buffer can grow past this size by one
// record.
constexpr std::size_t kFlushThreshold = 64 * 1024;

bool starts_with_bytes(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Valid UTF-8 has one encoding per code point, so comparing the leading
// bytes with the encodings of the White_Space code points is exact.
bool begins_with_white_space(std::string_view field) {
  if (field.empty()) {
    return false;
  }
  switch (field.front()) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r': return true;
    default: break;
  }
  static constexpr std::string_view kMultiByteSpaces[] = {
      "\xC2\x85",      // U+0085 next line
      "\xC2\xA0",      // U+00A0 no-break space
      "\xE1\x9A\x80",  // U+1680 ogham space mark
      "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
      "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",  // U+2000..U+200A
      "\xE2\x80\xA8",                                                                  // U+2028 line separator
      "\xE2\x80\xA9",                                                                  // U+2029 paragraph separator
      "\xE2\x80\xAF",                                                                  // U+202F narrow no-break space
      "\xE2\x81\x9F",  // U+205F medium mathematical space
      "\xE3\x80\x80",  // U+3000 ideographic space
  };
  for (std::string_view space : kMultiByteSpaces) {
    if (starts_with_bytes(field, space)) {
      return true;
    }
  }
  return false;
}

std::string errno_text(const char* what, int err) { return std::string(what) + ": " + std::strerror(err); }

}  // namespace

bool csv_field_needs_quotes(std::string_view field) {
  if (field.empty()) {
    return false;
  }
  // A line holding only backslash-dot marks end of data in PostgreSQL's CSV COPY input, so the
  // field is quoted to keep it as data.
  if (field == "\\.") {
    return true;
  }
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) {
    return true;
  }
  // Fields starting with ASCII or multi-byte whitespace are quoted too, so ` x` becomes `" x"`. An
  // empty field stays empty.
  return begins_with_white_space(field);
}

std::string csv_field(std::string_view field) {
  if (!csv_field_needs_quotes(field)) {
    return std::string(field);
  }
  std::string quoted;
  quoted.reserve(field.size() + 2);
  quoted.push_back('"');
  // Each quote is doubled, so a"b is written as "a""b".
  for (char c : field) {
    if (c == '"') {
      quoted.push_back('"');
    }
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

// A descriptor passed in is not owned: finish leaves it open.
CsvWriter::CsvWriter(int fd) : CsvWriter(fd, false) {}

// A null stream records an error up front, so every write is dropped and finish reports it.
CsvWriter::CsvWriter(std::FILE* stream) : stream_(stream) {
  if (stream_ == nullptr) {
    error_ = "csv: no output stream";
  }
}

CsvWriter::CsvWriter(int fd, bool owns_fd) : fd_(fd), owns_fd_(owns_fd) {
  if (fd_ < 0) {
    error_ = "csv: no output descriptor";
  }
}

std::optional<CsvWriter> CsvWriter::create(const std::filesystem::path& path, std::string& error) {
  // O_TRUNC replaces an existing file's contents. The writer owns this descriptor and closes it in
  // finish.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = errno_text(("open " + path.string()).c_str(), errno);
    return std::nullopt;
  }
  return CsvWriter(fd, true);
}

// The moved-from writer is left finished with no output, so its destructor neither writes nor
// closes anything.
CsvWriter::CsvWriter(CsvWriter&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      stream_(std::exchange(other.stream_, nullptr)),
      owns_fd_(std::exchange(other.owns_fd_, false)),
      finished_(std::exchange(other.finished_, true)),
      buffer_(std::move(other.buffer_)),
      error_(std::move(other.error_)) {}

CsvWriter& CsvWriter::operator=(CsvWriter&& other) noexcept {
  if (this != &other) {
    // This writer's own output is finished first (flushed, and closed if owned) before it takes
    // over the other's state. Any error from that is discarded.
    release();
    fd_ = std::exchange(other.fd_, -1);
    stream_ = std::exchange(other.stream_, nullptr);
    owns_fd_ = std::exchange(other.owns_fd_, false);
    finished_ = std::exchange(other.finished_, true);
    buffer_ = std::move(other.buffer_);
    error_ = std::move(other.error_);
  }
  return *this;
}

CsvWriter::~CsvWriter() { release(); }

void CsvWriter::release() noexcept {
  if (!finished_) {
    // Errors are dropped here; a caller who needs them must call finish itself.
    std::string ignored;
    finish(ignored);
  }
}

void CsvWriter::write_bom() {
  buffer_.append("\xEF\xBB\xBF");
  flush_if_full();
}

void CsvWriter::write_record(std::initializer_list<std::string_view> fields) { append_record(fields); }

void CsvWriter::write_record(const std::vector<std::string>& fields) { append_record(fields); }

template <typename Range>
void CsvWriter::append_record(const Range& fields) {
  bool first = true;
  for (const auto& field : fields) {
    if (!first) {
      buffer_.push_back(',');
    }
    first = false;
    append_field(field);
  }
  buffer_.push_back('\n');
  flush_if_full();
}

void CsvWriter::append_field(std::string_view field) {
  if (!csv_field_needs_quotes(field)) {
    buffer_.append(field);
    return;
  }
  buffer_.push_back('"');
  for (char c : field) {
    if (c == '"') {
      buffer_.push_back('"');
    }
    buffer_.push_back(c);
  }
  buffer_.push_back('"');
}

void CsvWriter::flush_if_full() {
  if (buffer_.size() >= kFlushThreshold) {
    flush();
  }
}

// Once an error is recorded, buffered data is discarded instead of written.
void CsvWriter::flush() {
  if (error_.empty() && !buffer_.empty()) {
    write_out(buffer_.data(), buffer_.size());
  }
  buffer_.clear();
}

void CsvWriter::write_out(const char* data, std::size_t size) {
  if (stream_ != nullptr) {
    if (std::fwrite(data, 1, size, stream_) != size) {
      fail(errno_text("csv write", errno));
    }
    return;
  }
  // write may accept only part of the data, so the loop continues from where it stopped. A call
  // interrupted by a signal is retried.
  while (size > 0) {
    ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail(errno_text("csv write", errno));
      return;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void CsvWriter::fail(std::string message) {
  // Only the first failure is kept, since later ones usually follow from it.
  if (error_.empty()) {
    error_ = std::move(message);
  }
}

bool CsvWriter::finish(std::string& error) {
  // finish runs its work once; later calls only repeat the outcome, e.g. a second call after a
  // failed close returns false with the same message.
  if (!finished_) {
    finished_ = true;
    flush();
    if (stream_ != nullptr && std::fflush(stream_) != 0) {
      fail(errno_text("csv flush", errno));
    }
    if (owns_fd_ && fd_ >= 0) {
      if (::close(fd_) != 0) {
        fail(errno_text("csv close", errno));
      }
      fd_ = -1;
    }
  }
  if (!error_.empty()) {
    error = error_;
    return false;
  }
  return true;
}

}  // namespace zu::exports
