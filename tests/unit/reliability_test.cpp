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
#include "db/schema.hpp"

namespace {

using namespace zu::db;
namespace fs = std::filesystem;

// PostgreSQL took "\" in a bound pattern as an escape: a filter "a\b" found
// "ab". It also matched letter case, which the other databases ignore.
TEST(Translate, BoundPatternsHaveNoEscapeCharacterAndIgnoreCaseOnPostgreSql) {
  EXPECT_EQ(translate(Dialect::PostgreSql, "SELECT [ID] FROM [sap] WHERE [p_id] LIKE ? AND [p_name] LIKE ?"),
            R"(SELECT "ID" FROM "sap" WHERE "p_id" ILIKE ? ESCAPE '' AND "p_name" ILIKE ? ESCAPE '')");
  // fixed literal patterns and quoted text stay as written
  EXPECT_EQ(translate(Dialect::PostgreSql, "SELECT 1 WHERE [a] LIKE '%LIKE ?%' AND [b] = ?"),
            R"(SELECT 1 WHERE "a" LIKE '%LIKE ?%' AND "b" = ?)");
  EXPECT_EQ(translate(Dialect::Sqlite, "SELECT [ID] FROM [sap] WHERE [p_id] LIKE ?"),
            R"(SELECT "ID" FROM "sap" WHERE "p_id" LIKE ?)");
  EXPECT_EQ(translate(Dialect::SqlServer, "SELECT [ID] FROM [sap] WHERE [p_id] LIKE ?"),
            "SELECT [ID] FROM [sap] WHERE [p_id] LIKE ?");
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
