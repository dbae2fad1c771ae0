/*
 * Unit tests for the export helpers: CSV quoting and writing, the xlsx workbook writer, and the
 * store that names, reserves and parses export files. CSV and workbook output is checked byte for
 * byte and also read back by a Python script run through popen, so an independent parser confirms
 * quoting, encoding and cell styles. Tests that need the interpreter skip when it is absent. Each
 * test works in its own TempDir, which is removed with its contents when the test ends.
 * Write-failure tests use /dev/full, which accepts opens but refuses writes.
 */
#include "exports/csv_writer.hpp"
#include "exports/file_store.hpp"
#include "exports/workbook.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace zu::exports {
namespace {

namespace fs = std::filesystem;

// Fixed interpreter path shared by python_available and run_python; tests that need it skip rather
// than fail when it is not executable.
constexpr const char* kPython = "/usr/bin/python3";

// Creates a fresh, uniquely named directory under the system temp directory for one test and
// deletes it recursively on destruction.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zu-exports-XXXXXX").string();
    // mkdtemp replaces the XXXXXX suffix in place; on failure path_ stays empty, so the destructor
    // removes nothing.
    if (::mkdtemp(pattern.data()) != nullptr) {
      path_ = pattern;
    }
  }
  ~TempDir() {
    // The error_code overload keeps a cleanup failure from throwing out of the destructor.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Reads the whole file as raw bytes, so a BOM, CR or embedded NUL survives the comparison; a file
// that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ScriptRun {
  // Stays -1 when popen fails or when the child does not exit normally.
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};

// Runs a Python script from a file beside the data, with the data file as
// its only argument.
ScriptRun run_python(const fs::path& dir, const std::string& script, const fs::path& data) {
  // The script is written beside the data as check.py, overwriting any earlier one in the same
  // directory.
  fs::path script_path = dir / "check.py";
  std::ofstream(script_path) << script;
  // Both paths are single-quoted for the shell, and 2>&1 folds a Python traceback into output so a
  // failing assertion can print it.
  std::string command = std::string(kPython) + " '" + script_path.string() + "' '" + data.string() + "' 2>&1";
  ScriptRun run;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) run.output.append(chunk, got);
  // pclose waits for the child after EOF and returns its wait status, which WIFEXITED and
  // WEXITSTATUS turn into an exit code.
  int status = ::pclose(pipe);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// getline strips each LF and adds no empty line after a final LF, so "a\n\nb\n" gives {"a", "",
// "b"}.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Two lower-case hex digits per byte, high nibble first, matching Python's bytes.hex(): the byte
// 0xE4 becomes "e4".
std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

bool python_available() { return ::access(kPython, X_OK) == 0; }

// ---- CSV ----

TEST(CsvField, QuotesExactlyTheAwkwardFields) {
  struct Case {
    std::string_view field;
    std::string_view written;
  };
  // A field is quoted when it holds a comma, a double quote, CR or LF, when it starts with white
  // space (multi-byte white space included), or when it is exactly backslash-dot. Inner quotes are
  // doubled, so a lone quote becomes four characters, and trailing or inner spaces alone leave a
  // field bare.
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"产品", "产品"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"carriage\rreturn", "\"carriage\rreturn\""},
      {" lead", "\" lead\""},
      {"\tlead", "\"\tlead\""},
      {"\vlead", "\"\vlead\""},
      {"\xC2\xA0nbsp", "\"\xC2\xA0nbsp\""},
      {"\xE3\x80\x80全角", "\"\xE3\x80\x80全角\""},
      {"\xE2\x80\x8Aword", "\"\xE2\x80\x8Aword\""},
      {"\xE2\x80\x8Bzero-width", "\xE2\x80\x8Bzero-width"},  // U+200B is not white space
      {"trail ", "trail "},
      {"mid dle", "mid dle"},
      {"\\.", "\"\\.\""},
      {"\\.x", "\\.x"},
      {"x\\.", "x\\."},
      {".", "."},
      {"\\", "\\"},
      {"'single'", "'single'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(csv_field(c.field), c.written) << "field [" << c.field << "]";
  }
}

TEST(CsvWriter, WritesBomThenLfEndedRecords) {
  TempDir dir;
  fs::path path = dir.path() / "out.csv";
  std::string error;
  std::optional<CsvWriter> writer = CsvWriter::create(path, error);
  ASSERT_TRUE(writer) << error;
  // The BOM is written only on request; the large-output test skips it, so its file starts
  // straight with the first record.
  writer->write_bom();
  writer->write_record({"产品编号", "产品名称"});
  // The empty last field leaves a trailing comma, and each record ends with LF alone, not CRLF.
  writer->write_record(std::vector<std::string>{"P1", "a,b", ""});
  ASSERT_TRUE(writer->finish(error)) << error;
  EXPECT_EQ(read_file(path), "\xEF\xBB\xBF产品编号,产品名称\nP1,\"a,b\",\n");
}

TEST(CsvWriter, PythonReadsBackEveryAwkwardField) {
  if (!python_available()) GTEST_SKIP() << "no " << kPython;
  TempDir dir;
  fs::path path = dir.path() / "round.csv";
  // Fields mix embedded CR, LF and CRLF, a bare CRLF, leading white space and quote characters,
  // which a reader recovers only if the quoting is right.
  const std::vector<std::vector<std::string>> records = {
      {"产品编号", "产品名称"},
      {"a,b", "say \"hi\"", "\"", ""},
      {"cr\rin", "lf\nin", "crlf\r\nin", "\r\n"},
      {" lead", "\tlead", "\xE3\x80\x80全角", "trail "},
      {"\\.", "\\", ".", "'q'"},
      {"", "", ""},
      {"中文,逗号", "引号\"里", "x"},
  };
  std::string error;
  std::optional<CsvWriter> writer = CsvWriter::create(path, error);
  ASSERT_TRUE(writer) << error;
  writer->write_bom();
  for (const auto& record : records) writer->write_record(record);
  ASSERT_TRUE(writer->finish(error)) << error;
  ASSERT_EQ(read_file(path).substr(0, 3), "\xEF\xBB\xBF");

  // One output line per record, fields as hex so that any byte survives.
  const std::string script =
      "import csv, sys\n"
      "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
      "    for row in csv.reader(f):\n"
      "        print(','.join(field.encode('utf-8').hex() for field in row))\n";
  // The script opens the file with newline='' so the csv module itself handles CR and LF inside
  // quoted fields, and utf-8-sig drops the BOM; printing hex keeps those characters from splitting
  // the output lines.
  ScriptRun run = run_python(dir.path(), script, path);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::vector<std::string> lines = split_lines(run.output);
  // The counts match only if no embedded line break escaped its quotes and split a record in two.
  ASSERT_EQ(lines.size(), records.size()) << run.output;
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::string expected;
    for (std::size_t f = 0; f < records[i].size(); ++f) {
      if (f > 0) expected.push_back(',');
      expected += hex(records[i][f]);
    }
    EXPECT_EQ(lines[i], expected) << "record " << i;
  }
}

TEST(CsvWriter, LargeOutputSurvivesBufferFlushes) {
  TempDir dir;
  fs::path path = dir.path() / "big.csv";
  std::string error;
  std::optional<CsvWriter> writer = CsvWriter::create(path, error);
  ASSERT_TRUE(writer) << error;
  std::string expected;
  // Builds the expected bytes alongside the writes: record i is its number, a comma and the quoted
  // name, each ended by LF, with no BOM.
  for (int i = 0; i < 20000; ++i) {
    std::string id = std::to_string(i);
    writer->write_record({id, "名称,带逗号"});
    expected += id + ",\"名称,带逗号\"\n";
  }
  ASSERT_TRUE(writer->finish(error)) << error;
  EXPECT_EQ(read_file(path), expected);
}

TEST(CsvWriter, ReportsWriteErrors) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::string error;
  // Opening /dev/full succeeds, so create returns a writer; the failure shows up only at finish,
  // whose error carries the system's text for a full device.
  std::optional<CsvWriter> writer = CsvWriter::create("/dev/full", error);
  ASSERT_TRUE(writer) << error;
  writer->write_bom();
  writer->write_record({"a", "b"});
  EXPECT_FALSE(writer->finish(error));
  EXPECT_NE(error.find("No space"), std::string::npos) << error;
}

TEST(CsvWriter, ReportsWriteErrorsOnStream) {
  std::FILE* stream = std::fopen("/dev/full", "w");
  if (stream == nullptr) GTEST_SKIP() << "no /dev/full";
  // CsvWriter can also wrap a stream the caller opened; the test closes that stream itself after
  // finish has reported the failed write.
  CsvWriter writer(stream);
  writer.write_record({"a"});
  std::string error;
  EXPECT_FALSE(writer.finish(error));
  EXPECT_FALSE(error.empty());
  std::fclose(stream);
}

TEST(CsvWriter, CreateFailsInMissingDirectory) {
  TempDir dir;
  std::string error;
  // create fails when the parent directory does not exist, and the message contains the path, so
  // the missing component appears in it.
  EXPECT_FALSE(CsvWriter::create(dir.path() / "missing" / "x.csv", error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

// ---- Workbook ----

TEST(Workbook, OpenpyxlSeesSheetsTextAndTheSharedStyle) {
  if (!python_available()) GTEST_SKIP() << "no " << kPython;
  TempDir dir;
  fs::path path = dir.path() / "book.xlsx";
  {
    // The workbook lives in its own scope, and close must succeed before the file is handed to
    // openpyxl.
    Workbook book(path);
    Sheet& first = book.add_sheet("sheet1");
    Sheet& second = book.add_sheet("sheet2");
    book.append_row(first, {"编号", "名称", "数量"});
    // The empty string and the leading space check that empty cells and edge white space are kept
    // as written.
    const std::vector<std::string> row = {"P-1", "", " 前导空格"};
    book.append_row(first, row);
    book.append_row(first, {"12", "a<b&c>\"d\"", ""});
    book.append_row(second, {"第二页", "页"});
    book.append_row(second, {"", "x"});
    // rows_written counts only the rows appended to that sheet, unaffected by the other sheet.
    EXPECT_EQ(first.rows_written(), 3u);
    EXPECT_EQ(second.rows_written(), 2u);
    std::string error;
    ASSERT_TRUE(book.close(error)) << error;
  }

  // Lines: sheet names; then per cell "sheet!coord=hex|None font size h v".
  const std::string script =
      "import sys, openpyxl\n"
      "wb = openpyxl.load_workbook(sys.argv[1])\n"
      "print(','.join(wb.sheetnames))\n"
      "for ws in wb.worksheets:\n"
      "    for row in ws.iter_rows():\n"
      "        for c in row:\n"
      "            v = 'None' if c.value is None else (type(c.value).__name__ + ':' + str(c.value).encode().hex())\n"
      "            print('%s!%s=%s %s %s %s %s' % (ws.title, c.coordinate, v, c.font.name, c.font.sz,\n"
      "                  c.alignment.horizontal, c.alignment.vertical))\n";
  ScriptRun run = run_python(dir.path(), script, path);
  ASSERT_EQ(run.exit_code, 0) << run.output;
  std::vector<std::string> lines = split_lines(run.output);
  // Builds one expected line: empty text reads back as None and other text as str plus its hex, so
  // "12" staying a string shows no number conversion. Every cell, empty ones too, carries the same
  // font, size and centred alignment.
  auto cell = [](std::string sheet, std::string coord, std::string_view value) {
    std::string shown = value.empty() ? "None" : "str:" + hex(value);
    return sheet + "!" + coord + "=" + shown + " 宋体 11.0 center center";
  };
  const std::vector<std::string> expected = {
      "sheet1,sheet2",
      cell("sheet1", "A1", "编号"),
      cell("sheet1", "B1", "名称"),
      cell("sheet1", "C1", "数量"),
      cell("sheet1", "A2", "P-1"),
      cell("sheet1", "B2", ""),
      cell("sheet1", "C2", " 前导空格"),
      cell("sheet1", "A3", "12"),
      cell("sheet1", "B3", "a<b&c>\"d\""),
      cell("sheet1", "C3", ""),
      cell("sheet2", "A1", "第二页"),
      cell("sheet2", "B1", "页"),
      cell("sheet2", "A2", ""),
      cell("sheet2", "B2", "x"),
  };
  EXPECT_EQ(lines, expected) << run.output;
}

TEST(Workbook, CloseReportsAMissingDirectory) {
  TempDir dir;
  // The bad path is not reported when the workbook is built or rows are added, only by close.
  Workbook book(dir.path() / "missing" / "book.xlsx");
  book.append_row(book.add_sheet("sheet1"), {"a"});
  std::string error;
  EXPECT_FALSE(book.close(error));
  EXPECT_FALSE(error.empty());
}

TEST(Workbook, CloseReportsABadSheetName) {
  TempDir dir;
  Workbook book(dir.path() / "book.xlsx");
  // A sheet name with '/' is accepted by add_sheet but takes no rows, and close then fails with a
  // message naming it.
  Sheet& bad = book.add_sheet("a/b");
  book.append_row(bad, {"ignored"});
  EXPECT_EQ(bad.rows_written(), 0u);
  std::string error;
  EXPECT_FALSE(book.close(error));
  EXPECT_NE(error.find("a/b"), std::string::npos) << error;
}

TEST(Workbook, ClipsCellTextAtTheExcelLimitOnACharacterBoundary) {
  // Clipping counts characters, not bytes: ASCII clips to kMaxCellCharacters bytes, while
  // three-byte characters one over the limit clip to exactly three times that many bytes, so no
  // character is cut in half; text at the limit comes back whole.
  std::string ascii(kMaxCellCharacters + 5, 'x');
  EXPECT_EQ(clip_cell_text(ascii).size(), kMaxCellCharacters);

  std::string wide;
  for (std::size_t i = 0; i < kMaxCellCharacters + 1; ++i) wide += "中";
  EXPECT_EQ(clip_cell_text(wide).size(), kMaxCellCharacters * 3);

  std::string fits;
  for (std::size_t i = 0; i < kMaxCellCharacters; ++i) fits += "中";
  EXPECT_EQ(clip_cell_text(fits).size(), fits.size());
}

TEST(Workbook, OverlongTextIsClippedNotRefused) {
  TempDir dir;
  Workbook book(dir.path() / "long.xlsx");
  // Ten characters over the limit still close successfully: the text is clipped rather than
  // refused.
  book.append_row(book.add_sheet("sheet1"), {std::string(kMaxCellCharacters + 10, 'y')});
  std::string error;
  EXPECT_TRUE(book.close(error)) << error;
}

// ---- File store ----

TEST(FileStore, ExportDirIsFileBesideTheExecutable) { EXPECT_EQ(export_dir("/opt/zu"), fs::path("/opt/zu/file")); }

TEST(FileStore, CreatesTheNamedFileExclusivelyAndStepsPastCollisions) {
  TempDir dir;
  // A name is the start number, a dot and the extension. A second request with the same number and
  // extension steps to start+1, while the same number with another extension does not collide.
  const std::int64_t start = 1700000000123456789;
  ExportFile first, second, third;
  std::string error;
  ASSERT_TRUE(create_export_file(dir.path(), start, "xlsx", first, error)) << error;
  ASSERT_TRUE(create_export_file(dir.path(), start, "xlsx", second, error)) << error;
  ASSERT_TRUE(create_export_file(dir.path(), start, "csv", third, error)) << error;

  EXPECT_EQ(first.name, "1700000000123456789.xlsx");
  EXPECT_EQ(second.name, "1700000000123456790.xlsx");
  EXPECT_EQ(third.name, "1700000000123456789.csv");
  EXPECT_EQ(first.path, dir.path() / first.name);
  for (const ExportFile* file : {&first, &second, &third}) {
    // Each reserved file exists as an empty regular file, and its name parses back to the start
    // divided by 1 000 000 000.
    struct stat info {};
    ASSERT_EQ(::stat(file->path.c_str(), &info), 0) << file->name;
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(export_file_second(file->name), 1700000000);
  }
}

TEST(FileStore, ReservedFileDoesNotStopTheWriters) {
  TempDir dir;
  ExportFile file;
  std::string error;
  // The reserved empty file can then be reopened by both writers; start 1 with a new extension
  // gives 1.xlsx beside 1.csv, and the xlsx output begins with "PK", the zip signature.
  ASSERT_TRUE(create_export_file(dir.path(), 1, "csv", file, error)) << error;
  std::optional<CsvWriter> writer = CsvWriter::create(file.path, error);
  ASSERT_TRUE(writer) << error;
  writer->write_record({"x"});
  ASSERT_TRUE(writer->finish(error)) << error;
  EXPECT_EQ(read_file(file.path), "x\n");

  ASSERT_TRUE(create_export_file(dir.path(), 1, "xlsx", file, error)) << error;
  Workbook book(file.path);
  book.append_row(book.add_sheet("sheet1"), {"y"});
  ASSERT_TRUE(book.close(error)) << error;
  EXPECT_EQ(read_file(file.path).substr(0, 2), "PK");
}

TEST(FileStore, FailsWhenTheDirectoryIsMissing) {
  TempDir dir;
  ExportFile file;
  std::string error;
  // Nothing is created when the directory is missing; the error carries the system message for
  // ENOENT.
  EXPECT_FALSE(create_export_file(dir.path() / "file", 5, "xlsx", file, error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

TEST(FileStore, FailsWhenEveryNameIsTaken) {
  TempDir dir;
  // Occupies 100.csv through (100 + kExportNameAttempts - 1).csv, so starting at 100 fails. Since
  // 100 + kExportNameAttempts stays free, at most kExportNameAttempts consecutive numbers are
  // tried; starting at 99 the first name is free.
  for (int i = 0; i < kExportNameAttempts; ++i) {
    std::ofstream(dir.path() / (std::to_string(100 + i) + ".csv"));
  }
  ExportFile file;
  std::string error;
  EXPECT_FALSE(create_export_file(dir.path(), 100, "csv", file, error));
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(create_export_file(dir.path(), 99, "csv", file, error)) << error;
  EXPECT_EQ(file.name, "99.csv");
}

TEST(FileStore, BareFileNames) {
  struct Case {
    std::string_view id;
    bool bare;
  };
  // Bare means one non-empty path component: a leading dot is fine, but any "..", '/', backslash
  // or NUL byte rejects the name, as do "." and the empty string.
  const Case cases[] = {
      {"1700000000123456789.xlsx", true},
      {"notes.txt", true},
      {"noext", true},
      {".hidden", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../etc/passwd", false},
      {"a..b", false},
      {"a/b", false},
      {"/abs", false},
      {"dir\\file", false},
      {std::string_view("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_bare_file_name(c.id), c.bare) << "id [" << c.id << "]";
  }
}

TEST(FileStore, ExportFileSecondFromTheNameStem) {
  struct Case {
    std::string_view name;
    std::optional<std::int64_t> second;
  };
  // The stem before the first dot must be an optional sign and decimal digits only, within int64.
  // The result is that value divided by 1 000 000 000, truncated toward zero, so 999999999 gives 0
  // and 9223372036854775807 gives 9223372036.
  const Case cases[] = {
      {"1700000000123456789.xlsx", 1700000000},
      {"1700000000999999999.csv", 1700000000},
      {"1700000001000000000.tar.gz", 1700000001},
      {"999999999.xlsx", 0},
      {"0.csv", 0},
      {"+2000000000.x", 2},
      {"-1500000000.x", -1},  // truncated toward zero
      {"9223372036854775807.x", 9223372036},
      {"9223372036854775808.x", std::nullopt},  // out of range
      {"1700000000123456789", std::nullopt},    // no dot
      {"notes.txt", std::nullopt},
      {".hidden", std::nullopt},
      {"12a.csv", std::nullopt},
      {" 12.csv", std::nullopt},
      {"+-12.csv", std::nullopt},
      {"+.csv", std::nullopt},
      {"1_000.csv", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(export_file_second(c.name), c.second) << "name [" << c.name << "]";
  }
  // export_file_stem cuts at the first dot, so a double extension leaves only the number.
  EXPECT_EQ(export_file_stem("123.tar.gz"), std::optional<std::string_view>("123"));
  EXPECT_EQ(export_file_stem("nodot"), std::nullopt);
}

}  // namespace
}  // namespace zu::exports
