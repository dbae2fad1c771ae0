// The CSV writer: records of arbitrary fields, written and read back by a
// reader of the common CSV form (RFC 4180: fields quoted when needed, quotes
// doubled, records ended by LF), give the fields byte for byte.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "exports/csv_writer.hpp"
#include "fuzz_check.hpp"

namespace {

using Record = std::vector<std::string>;

// Reads every record of `text`; false when it isn't well-formed CSV.
bool read_csv(const std::string& text, std::vector<Record>& records) {
  std::size_t i = 0;
  while (i < text.size()) {
    Record record;
    for (;;) {
      std::string field;
      if (i < text.size() && text[i] == '"') {
        for (++i;; ++i) {
          if (i >= text.size()) return false;  // unterminated quotes
          if (text[i] == '"') {
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field.push_back('"');
              ++i;
            } else {
              ++i;
              break;
            }
          } else {
            field.push_back(text[i]);
          }
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n') {
          if (text[i] == '"' || text[i] == '\r') return false;  // these need quotes
          field.push_back(text[i++]);
        }
      }
      record.push_back(std::move(field));
      if (i >= text.size()) return false;  // every record ends with LF
      if (text[i] == '\n') {
        ++i;
        break;
      }
      if (text[i] != ',') return false;
      ++i;
    }
    records.push_back(std::move(record));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader input(data, size);
  std::vector<Record> written;
  while (!input.empty() && written.size() < 16) {
    Record record;
    const std::int64_t fields = input.number(1, 8);
    for (std::int64_t f = 0; f < fields; ++f) record.push_back(input.text(200, '\xff'));  // fields may hold LF and CR
    written.push_back(std::move(record));
  }
  if (written.empty()) return 0;

  char* buffer = nullptr;
  std::size_t length = 0;
  std::FILE* stream = open_memstream(&buffer, &length);
  FUZZ_CHECK(stream != nullptr);
  {
    zu::exports::CsvWriter writer(stream);
    for (const Record& record : written) writer.write_record(record);
    std::string error;
    FUZZ_CHECK(writer.finish(error));
  }
  std::fclose(stream);
  const std::string text(buffer, length);
  std::free(buffer);

  std::vector<Record> read;
  FUZZ_CHECK(read_csv(text, read));
  FUZZ_CHECK(read == written);
  // a field that needs no quotes is written as it is
  for (const Record& record : written) {
    for (const std::string& field : record) {
      if (!zu::exports::csv_field_needs_quotes(field)) FUZZ_CHECK(zu::exports::csv_field(field) == field);
    }
  }
  return 0;
}
