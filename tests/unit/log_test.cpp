/*
 * Tests the logging library: format_message and value_text, which build a message's text;
 * compile-time checks of which message and value types a log::Format accepts; format_line, which
 * lays out one line; and RotatingFile, which renames the live file to a dated, numbered name on a
 * size limit or a day change and removes old rotated files. The last test drives the process-wide
 * logger through open, info and error. Rotation tests give RotatingFile a clock that returns the
 * fixture's now field, so a day change is made by assigning to it, and TempDir gives each test a
 * directory of its own that is removed afterwards.
 */
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <ctime>
#include <fstream>
#include <limits>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace testdb {
// Stands in for the database layer's error type and its log text.
struct DbError {
  std::string text;
};
std::string to_log_text(const DbError& error) { return "db: " + error.text; }
}  // namespace testdb

namespace {

using std::chrono::system_clock;
namespace fs = std::filesystem;

// tm_isdst of -1 lets mktime decide whether daylight saving applies, so the fields given come back
// as the same local time that format_line prints.
system_clock::time_point local_time(int year, int month, int day, int hour, int minute, int second, int millis = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return system_clock::from_time_t(std::mktime(&t)) + std::chrono::milliseconds(millis);
}

// Binary read, so bytes and line ends are compared exactly.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> read_lines(const fs::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(file));
  // getline drops each '\n', and a last line without one is still kept.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::set<std::string> file_names(const fs::path& directory) {
  // A set, so comparisons do not depend on directory order.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename().string());
  return names;
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zu_log_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path dir;
};

// ---------------------------------------------------------------------------
// Message text

struct MessageCase {
  const char* name;
  const char* message;
  std::vector<std::string> values;
  const char* expected;
};

// With no values a message is left untouched; with values and no verbs each value follows one
// blank; with verbs the values take their places in order. %% makes a message plain, so its values
// are appended, and a substituted value is never scanned again for verbs.
const MessageCase message_cases[] = {
    {"no values: unchanged, even with verbs", "100% done %d", {}, "100% done %d"},
    {"error appended after the colon", "import_p Exec Error:", {"db: timeout"}, "import_p Exec Error: db: timeout"},
    {"each value after one blank",
     "get_p recv req begin",
     {"2024-03-05", "14:07:09"},
     "get_p recv req begin 2024-03-05 14:07:09"},
    {"an empty value still gets its blank", "xlsx save err:", {""}, "xlsx save err: "},
    {"%% makes it a plain message", "100%% of %d", {"5"}, "100%% of %d 5"},
    {"format over values", "%s rows in %d ms", {"12", "34"}, "12 rows in 34 ms"},
    {"%v", "[%v]", {"a b"}, "[a b]"},
    {"verbs side by side and at both ends", "%s%v-%d", {"get_p", " Query", "7"}, "get_p Query-7"},
    {"a value's own % is not read again", "%s|%s", {"%d", "50%"}, "%d|50%"},
};

TEST(FormatMessage, Rules) {
  for (const auto& c : message_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zu::log::format_message(c.message, c.values), c.expected);
  }
}

// A string literal as a template argument, so that the checks below can hand
// a message to the consteval Format constructor inside a requires-expression.
template <std::size_t N>
struct Literal {
  // N counts the terminating null, which is copied too, so chars can be handed on as a C string.
  char chars[N];
  consteval Literal(const char (&text)[N]) { std::copy_n(text, N, chars); }
};

// Whether `log::info(message, values...)` compiles: the literal must make the
// Format<Ts...> the call takes, whose constructor checks it.
template <Literal message, class... Ts>
concept LiteralCallCompiles = requires {
  typename std::integral_constant<bool, (zu::log::Format<Ts...>(message.chars), true)>;
};

// Checks the overload taken by text that is not a literal, such as a std::string.
template <class Text, class... Ts>
concept RuntimeCallCompiles = requires(const Text& text, const Ts&... values) {
  zu::log::info(text, values...);
};

// A plain message takes any number of values, which are appended; a message with verbs needs
// exactly one value per verb, %d takes integers but not bool, and only %s, %v and %d are allowed,
// so a lone % is refused.
static_assert(LiteralCallCompiles<"connect success!">);
static_assert(LiteralCallCompiles<"import_p Exec Error:", testdb::DbError>, "appended: any number of values");
static_assert(LiteralCallCompiles<"100%% of %d", int, int>, "%% makes it a plain message");
static_assert(LiteralCallCompiles<"%s rows in %d ms", std::string, std::uint64_t>);
static_assert(LiteralCallCompiles<"[%v] %s", testdb::DbError, const char*>);
static_assert(!LiteralCallCompiles<"%s rows in %d ms", std::string>, "a value short");
static_assert(!LiteralCallCompiles<"%s err:%v", std::string, testdb::DbError, int>, "a value over");
static_assert(!LiteralCallCompiles<"%s failed">, "a format without values");
static_assert(!LiteralCallCompiles<"for %d ms", std::string>, "%d takes an integer");
static_assert(!LiteralCallCompiles<"for %d ms", bool>, "%d takes an integer");
static_assert(!LiteralCallCompiles<"%x", int>, "only %s, %v and %d");
static_assert(!LiteralCallCompiles<"100% done">, "only %s, %v and %d");
static_assert(!LiteralCallCompiles<"ends in %", int>, "only %s, %v and %d");
// A run-time string compiles only with no values, and is then written without any reading of
// verbs.
static_assert(RuntimeCallCompiles<std::string>, "a message made at run time is written as it is");
static_assert(!RuntimeCallCompiles<std::string, int>, "a message made at run time can't be a format");

TEST(ValueText, PlainForms) {
  // bool is written as true, the highest 64-bit unsigned value with all its digits, a null char
  // pointer as "", a path as its string and an error_code as its message.
  EXPECT_EQ(zu::log::value_text(true), "true");
  EXPECT_EQ(zu::log::value_text(-42), "-42");
  EXPECT_EQ(zu::log::value_text(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(zu::log::value_text(std::string_view("view")), "view");
  EXPECT_EQ(zu::log::value_text(std::string("string")), "string");
  EXPECT_EQ(zu::log::value_text(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(zu::log::value_text(fs::path("/a/b")), "/a/b");
  // A DbError is written through to_log_text, above.
  EXPECT_EQ(zu::log::value_text(testdb::DbError{"timeout"}), "db: timeout");
  EXPECT_EQ(zu::log::value_text(std::make_error_code(std::errc::permission_denied)),
            std::make_error_code(std::errc::permission_denied).message());
}

// ---------------------------------------------------------------------------
// Line form

TEST(FormatLine, LocalTimeMarkSourceAndTwoBlanks) {
  // 250 ms shows as .250 and 6 ms as .006; the source is bracketed after the level mark, and the
  // message follows two blanks in both forms.
  const auto time = local_time(2024, 3, 5, 14, 7, 9, 250);
  EXPECT_EQ(zu::log::format_line(time, zu::log::Level::Info, "file:123", "connect success!"),
            "2024/03/05 14:07:09.250 [I] [file:123]  connect success!\n");
  EXPECT_EQ(zu::log::format_line(time, zu::log::Level::Error, std::nullopt, "failed"),
            "2024/03/05 14:07:09.250 [E]  failed\n");
  EXPECT_EQ(zu::log::format_line(local_time(2025, 1, 2, 3, 4, 5, 6), zu::log::Level::Info, std::nullopt, "x"),
            "2025/01/02 03:04:05.006 [I]  x\n");
}

// ---------------------------------------------------------------------------
// Rotation

class Rotation : public TempDir {
 protected:
  // The lambda reads now at each call, so later assignments to now change the time RotatingFile
  // sees.
  zu::log::RotatingFile::Clock clock() {
    return [this] { return now; };
  }
  std::unique_ptr<zu::log::RotatingFile> make(std::uintmax_t max_size) {
    // With 10 as the last limit the removal test below removes files aged 11 days and keeps one
    // aged 9.
    return std::make_unique<zu::log::RotatingFile>(dir / "zu.log", zu::log::RotatingFile::Limits{max_size, true, 10},
                                                   clock());
  }

  // Rotated names in these tests take their date from this time unless a test moves it.
  system_clock::time_point now = local_time(2024, 3, 5, 12, 0, 0);
};

TEST_F(Rotation, SizeLimitMovesFileToLowestFreeNumber) {
  auto file = make(20);
  file->write("first line, 20 bytes\n");  // 21 bytes: the limit is reached
  // The check comes before writing, so a file can pass its limit by its last line; 21 bytes reach
  // 20, and this write starts the new file.
  file->write("second\n");                // rotates first
  EXPECT_EQ(read_text(dir / "zu.2024-03-05.001.log"), "first line, 20 bytes\n");
  EXPECT_EQ(read_text(dir / "zu.log"), "second\n");

  // 7 plus 21 bytes reach 20 again, so the next write moves this file to 002, the lowest free
  // number.
  file->write("third line goes over\n");
  file->write("fourth\n");
  EXPECT_EQ(read_text(dir / "zu.2024-03-05.002.log"), "second\nthird line goes over\n");
  EXPECT_EQ(read_text(dir / "zu.log"), "fourth\n");
  EXPECT_EQ(file_names(dir), (std::set<std::string>{"zu.log", "zu.2024-03-05.001.log", "zu.2024-03-05.002.log"}));
}

TEST_F(Rotation, SizeOfExistingFileCounts) {
  // The 31 bytes already on disk count towards the limit, so the first write rotates them away.
  std::ofstream(dir / "zu.log") << std::string(30, 'x') << '\n';
  auto file = make(20);
  EXPECT_EQ(file->size(), 31u);
  file->write("new\n");
  EXPECT_EQ(read_text(dir / "zu.log"), "new\n");
  EXPECT_TRUE(fs::exists(dir / "zu.2024-03-05.001.log"));
}

TEST_F(Rotation, DayChangeRotatesUnderTheNewDate) {
  now = local_time(2024, 3, 5, 23, 59, 59, 900);
  // With a limit of 0 only the day change rotates, as the single zu.log after the first check
  // shows.
  auto file = make(0);
  file->write("late\n");
  file->rotate_if_new_day();
  EXPECT_EQ(file_names(dir), std::set<std::string>{"zu.log"});

  now = local_time(2024, 3, 6, 0, 0, 0, 1);
  file->write("early\n");
  // The rotated file is named after the new date even though its line was written the day before.
  EXPECT_EQ(read_text(dir / "zu.2024-03-06.001.log"), "late\n");
  EXPECT_EQ(read_text(dir / "zu.log"), "early\n");
}

TEST_F(Rotation, MidnightCheckRotatesWithoutWrite) {
  auto file = make(0);
  file->write("day one\n");
  // One day later rotate_if_new_day rotates on its own, leaving an empty live file.
  now += std::chrono::hours(24);
  file->rotate_if_new_day();
  EXPECT_EQ(read_text(dir / "zu.2024-03-06.001.log"), "day one\n");
  EXPECT_EQ(read_text(dir / "zu.log"), "");
}

TEST_F(Rotation, RemovesOnlyOldZuLogFilesAfterRotating) {
  const auto set_age = [&](const std::string& name, int days) {
    std::ofstream(dir / name) << "old\n";
    // Writes the file, then sets its modification time that many days before now through
    // file_clock::from_sys.
    fs::last_write_time(dir / name, std::chrono::file_clock::from_sys(now - std::chrono::days(days)));
  };
  // After a rotation only names that start with zu. and end in .log and are older than the limit
  // are removed: zu.other.log goes, while other.log, the .txt file and the 9-day-old log stay.
  set_age("zu.2024-02-01.001.log", 11);
  set_age("zu.other.log", 11);
  set_age("zu.2024-02-20.001.log", 9);
  set_age("other.log", 11);
  set_age("zu.2024-02-01.txt", 11);
  auto file = make(1);
  file->write("a\n");
  // A limit of 1 rotates only at the second write, since the check comes before each write.
  EXPECT_EQ(file_names(dir).count("zu.2024-02-01.001.log"), 1u) << "nothing is removed before a rotation";

  file->write("b\n");
  EXPECT_EQ(file_names(dir), (std::set<std::string>{"zu.log", "zu.2024-03-05.001.log", "zu.2024-02-20.001.log",
                                                    "other.log", "zu.2024-02-01.txt"}));
}

TEST_F(Rotation, AllNumbersTakenKeepsWritingTheOldFile) {
  // Takes every number from 001 to 999 for today, so no rotated name is free.
  for (int number = 1; number <= 999; ++number) {
    char name[40];
    std::snprintf(name, sizeof name, "zu.2024-03-05.%03d.log", number);
    std::ofstream(dir / name);
  }
  auto file = make(1);
  file->write("a\n");
  testing::internal::CaptureStderr();
  // The rotation fails with a complaint on stderr naming the live file, and the line still goes to
  // zu.log.
  file->write("b\n");
  const std::string complaint = testing::internal::GetCapturedStderr();
  EXPECT_NE(complaint.find((dir / "zu.log").string()), std::string::npos) << complaint;
  EXPECT_EQ(read_text(dir / "zu.log"), "a\nb\n");
}

TEST_F(Rotation, ConcurrentWritersProduceWholeLines) {
  // About 30 bytes a line over 4000 lines comes to some 120 KB, so the 16 KiB limit forces several
  // rotations while threads write.
  auto file = make(16 * 1024);
  constexpr int writers = 4, lines_each = 1000;
  std::vector<std::thread> threads;
  for (int t = 0; t < writers; ++t)
    threads.emplace_back([&file, t] {
      for (int i = 0; i < lines_each; ++i)
        file->write("writer " + std::to_string(t) + " line " + std::to_string(i) + " ............\n");
    });
  for (auto& thread : threads) thread.join();

  const std::regex whole_line(R"(writer (\d) line (\d+) \.{12})");
  std::set<std::string> seen;
  // Every line in every file must be whole, and the count of distinct writer/line pairs shows that
  // none was lost.
  for (const auto& name : file_names(dir)) {
    for (const auto& line : read_lines(dir / name)) {
      std::smatch match;
      ASSERT_TRUE(std::regex_match(line, match, whole_line)) << name << ": " << line;
      seen.insert(match[1].str() + "/" + match[2].str());
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(writers * lines_each));
  EXPECT_GT(file_names(dir).size(), 2u) << "the size limit should have rotated the file";
}

TEST_F(Rotation, UnopenableFileDropsWrites) {
  // plain is a regular file, so a path beneath it cannot be opened; writes are dropped and the
  // file is left as it was.
  std::ofstream(dir / "plain") << "not a directory\n";
  zu::log::RotatingFile file(dir / "plain" / "zu.log");
  EXPECT_FALSE(file.is_open());
  file.write("dropped\n");
  EXPECT_EQ(read_text(dir / "plain"), "not a directory\n");
}

// ---------------------------------------------------------------------------
// Process-wide logger

TEST_F(TempDir, ProcessLoggerWritesCallsWithSourcePosition) {
  // Nothing is open yet, so this line is dropped, which is why the file below holds exactly 5
  // lines.
  zu::log::info("before open is dropped");

  const auto first = dir / "logs" / "zu.log";
  // true adds each call's source position, false below leaves it out; open creates the missing
  // logs directory.
  zu::log::open(first, true);
  zu::log::info("connect success!");
  // __LINE__ - 1 is the line of the info call just above, which must appear in the bracketed
  // source.
  const int info_line = __LINE__ - 1;  // the call above
  zu::log::error("import_p Exec Error:", testdb::DbError{"timeout"});
  zu::log::info("%s rows in %d ms", std::string("12"), 34);
  // A plain message with a C string, an int and a bool appends all three, the bool as true.
  zu::log::info("get_p recv req begin", "2024-03-05 14:07:09.250", 15, true);
  zu::log::info(std::string("100% done %d"));

  const auto lines = read_lines(first);
  ASSERT_EQ(lines.size(), 5u) << read_text(first);
  // The stamp takes 24 characters with its trailing blank, hence substr(24) below.
  const std::regex stamp(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3} )");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(lines[0], match, stamp));
  EXPECT_EQ(match.position(0), 0);
  EXPECT_EQ(lines[0].substr(24), "[I] [log_test.cpp:" + std::to_string(info_line) + "]  connect success!");
  EXPECT_NE(lines[1].find("[E] [log_test.cpp:"), std::string::npos);
  EXPECT_TRUE(lines[1].ends_with("]  import_p Exec Error: db: timeout")) << lines[1];
  EXPECT_TRUE(lines[2].ends_with("]  12 rows in 34 ms")) << lines[2];
  EXPECT_TRUE(lines[3].ends_with("]  get_p recv req begin 2024-03-05 14:07:09.250 15 true")) << lines[3];
  EXPECT_TRUE(lines[4].ends_with("]  100% done %d")) << lines[4];

  const auto second = dir / "second.log";
  zu::log::open(second, false);
  zu::log::info("no source");
  EXPECT_EQ(read_text(second).substr(24), "[I]  no source\n");

  // This open fails, and afterwards neither earlier file gets the line, so open has let go of the
  // previous file.
  zu::log::open(dir / "second.log" / "zu.log", false);  // a file where the directory should be
  zu::log::info("dropped");
  EXPECT_EQ(read_lines(first).size(), 5u);
  EXPECT_EQ(read_lines(second).size(), 1u);
}

}  // namespace
