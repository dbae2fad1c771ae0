// One expiry pass over a real directory.
#include <gtest/gtest.h>
#include <unistd.h>
#include <set>

#include <filesystem>
#include <fstream>

#include "exports/expiry_task.hpp"

namespace {

namespace fs = std::filesystem;

TEST(Expiry, DeletesOnlyNumericallyNamedFilesOlderThanAMinute) {
  const fs::path dir = fs::temp_directory_path() / ("zu-expiry-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::int64_t now = 1'700'000'100;
  const auto touch = [&](const std::string& name) { std::ofstream(dir / name) << "x"; };
  touch("1700000039000000000.xlsx");  // 61 s old: goes
  touch("1700000040999999999.csv");   // 60 s old: stays
  touch("1700000099000000000.xlsx");  // new: stays
  touch("notes.txt");                 // not numeric: stays
  touch("README");                    // no ".": stays
  touch("-5.xlsx");                   // numeric and very old: goes
  zu::exports::expire_export_files(dir, now);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left,
            (std::set<std::string>{"1700000040999999999.csv", "1700000099000000000.xlsx", "notes.txt", "README"}));
  fs::remove_all(dir);
}

TEST(Expiry, AMissingDirectoryDeletesNothingAndDoesNotFail) {
  zu::exports::expire_export_files("/nonexistent/zu/file", 1'700'000'000);
}

}  // namespace
