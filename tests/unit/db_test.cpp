// Statement text of the three dialects; running them is left to the HTTP tests,
// which use real databases.
#include <gtest/gtest.h>

#include "db/connection.hpp"
#include "db/query.hpp"
#include "db/schema.hpp"

namespace {

using namespace zu::db;

TEST(Dialect, FollowsTheDriverName) {
  EXPECT_EQ(dialect_for_driver("SQL Server"), Dialect::SqlServer);
  EXPECT_EQ(dialect_for_driver("FreeTDS"), Dialect::SqlServer);
  EXPECT_EQ(dialect_for_driver("PostgreSQL Unicode"), Dialect::PostgreSql);
  EXPECT_EQ(dialect_for_driver("SQLite3"), Dialect::Sqlite);
  EXPECT_EQ(dialect_of(ConnectionSettings{.driver = "sqlite"}), Dialect::Sqlite);
}

TEST(Dialect, TranslatesNamesButNotLiterals) {
  const std::string_view neutral = "SELECT [ID] FROM [user] WHERE [location] LIKE '%[x]%'";
  EXPECT_EQ(translate(Dialect::SqlServer, neutral), neutral);
  EXPECT_EQ(translate(Dialect::PostgreSql, neutral),
            R"(SELECT "ID" FROM "user" WHERE "location" LIKE '%[x]%')");
}

Filter sample_filter() {
  Filter filter;
  filter.contains("p_id", "A'1").contains("p_name", "").equals("state", std::string("已审核"));
  return filter;
}

TEST(Query, FiltersBindEveryValue) {
  const Filter filter = sample_filter();
  EXPECT_EQ(filter.where_clause(), " WHERE [p_id] LIKE ? AND [state] = ?");
  ASSERT_EQ(filter.params().size(), 2u);
  EXPECT_EQ(std::get<std::string>(filter.params()[0]), "%A'1%");
  EXPECT_EQ(count_statement("sap", filter).text, "SELECT COUNT([ID]) FROM [sap] WHERE [p_id] LIKE ? AND [state] = ?");
  EXPECT_EQ(count_statement("sap", Filter{}).text, "SELECT COUNT([ID]) FROM [sap]");
}

TEST(Query, IdPatternsMatchTheDecimalText) {
  Filter filter;
  filter.id_contains(Dialect::SqlServer, "ID", "12");
  EXPECT_EQ(filter.joined(), "CAST([ID] AS nvarchar(20)) LIKE ?");
}

TEST(Query, SqlServerPagesWithTop) {
  Statement page;
  ASSERT_FALSE(page_statement(Dialect::SqlServer, {"[ID], [p_id]", "sap", "[ID] DESC", 20, 40},
                              sample_filter(), page));
  EXPECT_EQ(page.text,
            "SELECT TOP (?) [ID], [p_id] FROM [sap] WHERE [p_id] LIKE ? AND [state] = ? AND [ID] NOT IN "
            "(SELECT TOP (?) [ID] FROM [sap] WHERE [p_id] LIKE ? AND [state] = ? ORDER BY [ID] DESC) "
            "ORDER BY [ID] DESC");
  ASSERT_EQ(page.params.size(), 6u);
  EXPECT_EQ(std::get<std::int32_t>(page.params[0]), 20);
  EXPECT_EQ(std::get<std::int32_t>(page.params[3]), 40);

  ASSERT_FALSE(page_statement(Dialect::SqlServer, {"[ID]", "user", "[ID]", 10, 0}, Filter{}, page));
  EXPECT_EQ(page.text,
            "SELECT TOP (?) [ID] FROM [user] WHERE [ID] NOT IN (SELECT TOP (?) [ID] FROM [user] ORDER BY [ID]) "
            "ORDER BY [ID]");
}

TEST(Query, OtherDialectsPageWithLimitAndOffset) {
  Statement page;
  ASSERT_FALSE(page_statement(Dialect::Sqlite, {"[ID]", "sap", "[ID] DESC", 20, 40}, sample_filter(), page));
  EXPECT_EQ(page.text, "SELECT [ID] FROM [sap] WHERE [p_id] LIKE ? AND [state] = ? ORDER BY [ID] DESC LIMIT ? OFFSET ?");
  EXPECT_EQ(std::get<std::int32_t>(page.params[2]), 20);
  EXPECT_EQ(std::get<std::int32_t>(page.params[3]), 40);
}

TEST(Query, NegativePagesFailOnEveryDialect) {
  for (Dialect dialect : {Dialect::SqlServer, Dialect::PostgreSql, Dialect::Sqlite}) {
    Statement page;
    EXPECT_TRUE(page_statement(dialect, {"[ID]", "sap", "[ID]", 10, -10}, Filter{}, page));
    EXPECT_TRUE(page_statement(dialect, {"[ID]", "sap", "[ID]", -1, 0}, Filter{}, page));
  }
  EXPECT_EQ(rows_to_skip(0, 10), -10);
  EXPECT_EQ(rows_to_skip(3, 20), 40);
  EXPECT_EQ(rows_to_skip(2147483647, 2147483647), 2147483647);
}

TEST(Connection, BuildsAndMasksTheConnectionString) {
  ConnectionSettings sql_server{"SQL Server", "db.local", "sa", "s3cret", "zu", ""};
  const std::string text = connection_string(sql_server, "/opt/zu");
  EXPECT_EQ(text, "driver={SQL Server};SERVER=db.local;UID=sa;PWD=s3cret;DATABASE=zu");
  EXPECT_EQ(masked(text), "driver={SQL Server};SERVER=db.local;UID=sa;PWD=******;DATABASE=zu");

  ConnectionSettings awkward{"PostgreSQL Unicode", "127.0.0.1", "zu", "a;b}c", "zu", "5433"};
  const std::string pg = connection_string(awkward, "/opt/zu");
  EXPECT_NE(pg.find("PWD={a;b}}c};DATABASE=zu;Port=5433"), std::string::npos);
  EXPECT_EQ(masked(pg).find("a;b"), std::string::npos);

  ConnectionSettings embedded{.driver = "sqlite", .database = "data/zu.db"};
  EXPECT_NE(connection_string(embedded, "/opt/zu").find("Database=/opt/zu/data/zu.db;"), std::string::npos);
}

TEST(Schema, EveryDialectCreatesTheEightTables) {
  for (Dialect dialect : {Dialect::SqlServer, Dialect::PostgreSql, Dialect::Sqlite}) {
    std::string all;
    for (const auto& statement : schema_statements(dialect)) all += statement;
    for (const char* table : {"user", "sap", "process", "rs", "holiday", "zu_plan", "processes", "zu_temp_plan"}) {
      EXPECT_NE(all.find(table), std::string::npos) << dialect_name(dialect) << " " << table;
    }
  }
}

}  // namespace
