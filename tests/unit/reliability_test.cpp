// Regression cases of faults that the reliability tests (hostile input,
// injection, fuzzing) found in the database layer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/ini.hpp"
#include "db/connection_string.hpp"
#include "db/dialect.hpp"
#include "db/pool.hpp"
#include "db/query.hpp"
#include "db/schema.hpp"

namespace {

using namespace zu::db;
namespace fs = std::filesystem;

// PostgreSQL took "\" in a bound pattern as an escape: a filter "a\b" found
// "ab". It also matched letter case, which the other databases ignore.
TEST(Translate, BoundPatternsHaveNoEscapeCharacterAndIgnoreCaseOnPostgreSql) {
  struct Case {
    std::string_view neutral;
    std::string_view postgresql;
    std::string_view others;
  };
  const Case cases[] = {
      {"SELECT [ID] FROM [sap] WHERE [p_id] ILIKE ? AND [p_name] LIKE ?",
       R"(SELECT "ID" FROM "sap" WHERE "p_id" ILIKE ? ESCAPE '' AND "p_name" LIKE ? ESCAPE '')",
       R"(SELECT "ID" FROM "sap" WHERE "p_id" LIKE ? AND "p_name" LIKE ?)"},
      // fixed literal patterns and quoted text stay as written
      {"SELECT 1 WHERE [a] LIKE '%ILIKE ?%' AND [b] = ?", R"(SELECT 1 WHERE "a" LIKE '%ILIKE ?%' AND "b" = ?)",
       R"(SELECT 1 WHERE "a" LIKE '%ILIKE ?%' AND "b" = ?)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(translate(Dialect::PostgreSql, c.neutral), c.postgresql);
    EXPECT_EQ(translate(Dialect::Sqlite, c.neutral), c.others);
  }
  EXPECT_EQ(translate(Dialect::SqlServer, "SELECT [ID] FROM [sap] WHERE [p_id] ILIKE ?"),
            "SELECT [ID] FROM [sap] WHERE [p_id] LIKE REPLACE(?, N'[', N'[[]')");
}

// PostgreSQL's ILIKE folds every value it tests: a pattern without letters
// with case takes the cheaper LIKE, which finds the same rows.
TEST(Filter, ContainsIgnoresCaseOnlyWhereThePatternHasCase) {
  const std::pair<std::string, bool> cases[] = {
      {"澄屿维保", false}, {"泵-12/3", false}, {"（一）、", false}, {"ｐ", true},   {"Widget", true},
      {"泵A", true},       {"Ä", true},        {"ß", true},         {"\xFF", true}, {"ナ", false},
  };
  for (const auto& [value, cased] : cases) {
    EXPECT_EQ(has_letter_case(value), cased) << value;
    Filter filter;
    filter.contains("p_name", value);
    EXPECT_EQ(filter.joined(), cased ? "[p_name] ILIKE ?" : "[p_name] LIKE ?") << value;
  }
}

class NulText : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zu-reliability-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const ConnectionSettings settings{.driver = "sqlite", .database = "test.db"};
    pool_ = std::make_unique<Pool>(Dialect::Sqlite, connection_string(settings, dir_.string()));
    ASSERT_FALSE(create_tables(*pool_));
  }
  void TearDown() override {
    pool_.reset();
    fs::remove_all(dir_);
  }
  fs::path dir_;
  std::unique_ptr<Pool> pool_;
};

// Drivers cut bound text at a NUL: "admin\0x" looked up the row of "admin".
TEST_F(NulText, TextWithANulIsRefusedBeforeItReachesTheDatabase) {
  ASSERT_FALSE(pool_->exec("INSERT INTO [sap] ([p_id], [p_name]) VALUES (?, ?)", {std::string("a"), std::string("n")}));
  const std::string with_nul("a\0b", 3);
  const Result insert = pool_->exec("INSERT INTO [sap] ([p_id], [p_name]) VALUES (?, ?)", {with_nul, std::string("n")});
  ASSERT_TRUE(insert);
  EXPECT_FALSE(insert->connection_lost());
  std::int32_t found = -1;
  EXPECT_TRUE(pool_->query_int("SELECT COUNT([ID]) FROM [sap] WHERE [p_id] = ?", {with_nul}, found));
  // nothing was written and the pool goes on
  ASSERT_FALSE(pool_->query_int("SELECT COUNT([ID]) FROM [sap]", {}, found));
  EXPECT_EQ(found, 1);
}

// Found by fuzzing: "[]" reopened the default section, so the keys after it
// replaced the ones before it.
TEST(SettingsFile, AnEmptySectionNameIsASectionOfItsOwn) {
  zu::Settings settings;
  std::string error;
  ASSERT_TRUE(zu::Settings::parse("server = a\n[]\nserver = b\n[ ]\nuser = c\n", settings, error));
  EXPECT_EQ(settings.get("server"), "a");
  EXPECT_EQ(settings.get("user"), "");
  ASSERT_TRUE(zu::Settings::parse("runmode = dev\nserver = a\n[DEV]\nserver = b\n", settings, error));
  EXPECT_EQ(settings.get("server"), "b");
}

}  // namespace
