// Statement text of the three dialects; running them is mostly left to the HTTP
// tests, which use real databases.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "db/connection_string.hpp"
#include "db/pool.hpp"
#include "db/query.hpp"
#include "db/schema.hpp"

namespace {

using namespace zu::db;

TEST(Dialect, FollowsTheDriverName) {
  // FreeTDS is a SQL Server driver name, and it selects the same dialect as "SQL Server".
  EXPECT_EQ(dialect_for_driver("SQL Server"), Dialect::SqlServer);
  EXPECT_EQ(dialect_for_driver("FreeTDS"), Dialect::SqlServer);
  EXPECT_EQ(dialect_for_driver("PostgreSQL Unicode"), Dialect::PostgreSql);
  EXPECT_EQ(dialect_for_driver("SQLite3"), Dialect::Sqlite);
  EXPECT_EQ(dialect_of(ConnectionSettings{.driver = "sqlite"}), Dialect::Sqlite);
}

TEST(Dialect, TranslatesNamesButNotLiterals) {
  const std::string_view neutral = "SELECT [ID] FROM [user] WHERE [location] LIKE '%[x]%'";
  // Brackets inside a quoted literal are left alone. SQL Server keeps bracketed names but prefixes
  // the literal with N, while PostgreSQL turns bracketed names into double-quoted ones.
  EXPECT_EQ(translate(Dialect::SqlServer, neutral), "SELECT [ID] FROM [user] WHERE [location] LIKE N'%[x]%'");
  EXPECT_EQ(translate(Dialect::PostgreSql, neutral), R"(SELECT "ID" FROM "user" WHERE "location" LIKE '%[x]%')");
}

// Chinese literals keep their characters on SQL Server whatever the collation.
TEST(Dialect, SqlServerLiteralsAreUnicode) {
  // A doubled quote stays inside a single literal, so 'it''s' becomes N'it''s', and a literal that
  // already has N is not prefixed again.
  EXPECT_EQ(translate(Dialect::SqlServer, "UPDATE [zu_plan] SET [state] = '已审核' WHERE [rs] <> 'it''s'"),
            "UPDATE [zu_plan] SET [state] = N'已审核' WHERE [rs] <> N'it''s'");
  EXPECT_EQ(translate(Dialect::SqlServer, "SELECT N'x'"), "SELECT N'x'");
  EXPECT_EQ(translate(Dialect::PostgreSql, "SELECT '已审核'"), "SELECT '已审核'");
}

// A "[" the user searches for is a "[" on every database.
TEST(Dialect, SqlServerPatternsMatchBracketsLiterally) {
  // Each LIKE parameter is wrapped in REPLACE so that "[" becomes "[[]", a one-character class
  // matching "[". ILIKE also becomes LIKE on SQL Server, while SQLite leaves LIKE ? as it is.
  EXPECT_EQ(translate(Dialect::SqlServer, "SELECT [ID] FROM [sap] WHERE [p_id] LIKE ? AND [p_name] ILIKE ?"),
            "SELECT [ID] FROM [sap] WHERE [p_id] LIKE REPLACE(?, N'[', N'[[]') AND [p_name] LIKE REPLACE(?, N'[', "
            "N'[[]')");
  EXPECT_EQ(translate(Dialect::Sqlite, "SELECT 1 WHERE [a] LIKE ?"), R"(SELECT 1 WHERE "a" LIKE ?)");
}

TEST(Dialect, InsertsAnswerTheirNewId) {
  const std::string_view insert = "INSERT INTO [rs] ([rs]) VALUES (?)";
  // SQLite gets RETURNING "ID" at the end of the statement, whereas SQL Server gets OUTPUT
  // INSERTED.[ID] placed before VALUES, still in neutral bracket form.
  EXPECT_EQ(translate(Dialect::Sqlite, returning_id(Dialect::Sqlite, insert)),
            R"(INSERT INTO "rs" ("rs") VALUES (?) RETURNING "ID")");
  EXPECT_EQ(returning_id(Dialect::SqlServer, insert), "INSERT INTO [rs] ([rs]) OUTPUT INSERTED.[ID] VALUES (?)");
}

TEST(Dialect, ExactLookUpsCompareBytesEverywhere) {
  const std::string_view neutral = "SELECT [ID] FROM [user] WHERE [username] = ? COLLATE BINARY";
  // COLLATE BINARY is kept on SQLite, dropped on PostgreSQL, and replaced by a binary collation on
  // SQL Server.
  EXPECT_EQ(translate(Dialect::Sqlite, neutral), R"(SELECT "ID" FROM "user" WHERE "username" = ? COLLATE BINARY)");
  EXPECT_EQ(translate(Dialect::PostgreSql, neutral), R"(SELECT "ID" FROM "user" WHERE "username" = ?)");
  EXPECT_EQ(translate(Dialect::SqlServer, neutral),
            "SELECT [ID] FROM [user] WHERE [username] = ? COLLATE Latin1_General_100_BIN2");
}

// A change's read keeps its rows locked: each database's own way, none on
// SQLite (its writers hold the whole database).
TEST(Dialect, LockingReadsLockTheRowsTheyRead) {
  const std::string_view neutral = "SELECT [data] FROM [zu_plan] WHERE [repair_id] = ? COLLATE BINARY FOR UPDATE";
  // FOR UPDATE is removed on SQLite. PostgreSQL keeps it, and SQL Server swaps it for a lock hint
  // placed right after the table name.
  EXPECT_EQ(translate(Dialect::Sqlite, neutral),
            R"(SELECT "data" FROM "zu_plan" WHERE "repair_id" = ? COLLATE BINARY)");
  EXPECT_EQ(translate(Dialect::PostgreSql, neutral),
            R"(SELECT "data" FROM "zu_plan" WHERE "repair_id" = ? FOR UPDATE)");
  EXPECT_EQ(translate(Dialect::SqlServer, neutral),
            "SELECT [data] FROM [zu_plan] WITH (UPDLOCK, ROWLOCK) WHERE [repair_id] = ? COLLATE "
            "Latin1_General_100_BIN2");
}

// Times that instances compare come from the database's clock, never a literal.
TEST(Dialect, NowIsTheDatabasesClockInMilliseconds) {
  const std::string_view neutral = "SELECT NOW_MS() - [refresh_ms] FROM [session]";
  // NOW_MS() expands to milliseconds since 1970. SQLite derives it from julianday, PostgreSQL from
  // clock_timestamp, and SQL Server from SYSUTCDATETIME counted from 19700101.
  EXPECT_EQ(translate(Dialect::Sqlite, neutral),
            R"(SELECT CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER) - "refresh_ms" FROM "session")");
  EXPECT_EQ(translate(Dialect::PostgreSql, neutral),
            R"(SELECT CAST(EXTRACT(EPOCH FROM clock_timestamp()) * 1000 AS bigint) - "refresh_ms" FROM "session")");
  EXPECT_EQ(translate(Dialect::SqlServer, neutral),
            "SELECT DATEDIFF_BIG(MILLISECOND, '19700101', SYSUTCDATETIME()) - [refresh_ms] FROM [session]");
}

// NULL sorts lowest on every database; the primary key is left to its index.
TEST(Dialect, OrdersPlaceNullAlikeOnEveryDatabase) {
  struct Case {
    std::string_view neutral;
    std::string_view postgresql;
  };
  // PostgreSQL sorts NULL above every value, so DESC gets NULLS LAST and ASC or no direction gets
  // NULLS FIRST, which puts NULL lowest as on the other two databases. [ID] gets nothing.
  const Case cases[] = {
      {"[acd] DESC, [ID] DESC", "[acd] DESC NULLS LAST, [ID] DESC"},
      {"[ccd] ASC, [ID] ASC", "[ccd] ASC NULLS FIRST, [ID] ASC"},
      {"[customer] DESC, [ID] ASC", "[customer] DESC NULLS LAST, [ID] ASC"},
      {"[rs]", "[rs] NULLS FIRST"},
      {"[ID] DESC", "[ID] DESC"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(order_by(Dialect::PostgreSql, c.neutral), c.postgresql);
    EXPECT_EQ(order_by(Dialect::Sqlite, c.neutral), c.neutral);
    EXPECT_EQ(order_by(Dialect::SqlServer, c.neutral), c.neutral);
  }
  // The PostgreSQL page applies the same NULL ordering both inside the ID subquery and in the
  // outer read.
  Statement page;
  ASSERT_FALSE(
      page_statement(Dialect::PostgreSql, {"[ID]", "zu_plan", "[acd] DESC, [ID] DESC", 10, 0}, Filter{}, page));
  EXPECT_EQ(page.text,
            "SELECT [ID] FROM [zu_plan] WHERE [ID] IN (SELECT [ID] FROM [zu_plan] ORDER BY [acd] DESC NULLS LAST, "
            "[ID] DESC LIMIT ? OFFSET ?) ORDER BY [acd] DESC NULLS LAST, [ID] DESC");
}

Filter sample_filter() {
  Filter filter;
  // An empty contains value adds no condition, so p_name drops out of the WHERE clause below.
  filter.contains("p_id", "A'1").contains("p_name", "").equals("state", std::string("已审核"));
  return filter;
}

TEST(Query, FiltersBindEveryValue) {
  const Filter filter = sample_filter();
  EXPECT_EQ(filter.where_clause(), " WHERE [p_id] ILIKE ? AND [state] = ?");
  ASSERT_EQ(filter.params().size(), 2u);
  // The value is bound rather than written into the text, so the quote in A'1 needs no escaping;
  // only the % marks are added.
  EXPECT_EQ(std::get<std::string>(filter.params()[0]), "%A'1%");
  EXPECT_EQ(count_statement("sap", filter).text, "SELECT COUNT([ID]) FROM [sap] WHERE [p_id] ILIKE ? AND [state] = ?");
  // With an empty filter there is no WHERE clause at all.
  EXPECT_EQ(count_statement("sap", Filter{}).text, "SELECT COUNT([ID]) FROM [sap]");
}

TEST(Query, IdPatternsMatchTheDecimalText) {
  Filter filter;
  // On SQL Server the ID is cast to nvarchar(20), so the pattern is matched against the ID's
  // decimal digits.
  filter.id_contains(Dialect::SqlServer, "ID", "12");
  EXPECT_EQ(filter.joined(), "CAST([ID] AS nvarchar(20)) LIKE ?");
}

TEST(Query, SqlServerPagesWithTop) {
  Statement page;
  // The filter appears twice, once outside and once in the NOT IN subquery, giving six parameters:
  // page size 20, two filter values, rows to skip 40, and the two filter values again.
  ASSERT_FALSE(page_statement(Dialect::SqlServer, {"[ID], [p_id]", "sap", "[ID] DESC", 20, 40}, sample_filter(), page));
  EXPECT_EQ(page.text,
            "SELECT TOP (?) [ID], [p_id] FROM [sap] WHERE [p_id] ILIKE ? AND [state] = ? AND [ID] NOT IN "
            "(SELECT TOP (?) [ID] FROM [sap] WHERE [p_id] ILIKE ? AND [state] = ? ORDER BY [ID] DESC) "
            "ORDER BY [ID] DESC");
  ASSERT_EQ(page.params.size(), 6u);
  EXPECT_EQ(std::get<std::int32_t>(page.params[0]), 20);
  EXPECT_EQ(std::get<std::int32_t>(page.params[3]), 40);

  // With no filter, the NOT IN condition alone forms the WHERE clause.
  ASSERT_FALSE(page_statement(Dialect::SqlServer, {"[ID]", "user", "[ID]", 10, 0}, Filter{}, page));
  EXPECT_EQ(page.text,
            "SELECT TOP (?) [ID] FROM [user] WHERE [ID] NOT IN (SELECT TOP (?) [ID] FROM [user] ORDER BY [ID]) "
            "ORDER BY [ID]");
}

// The page's IDs come from LIMIT/OFFSET in a subquery; only those rows are read whole.
TEST(Query, OtherDialectsPickThePageIdsFirst) {
  // Here the filter appears only inside the subquery, so there are four parameters: two filter
  // values, then LIMIT 20 and OFFSET 40.
  for (Dialect dialect : {Dialect::PostgreSql, Dialect::Sqlite}) {
    Statement page;
    ASSERT_FALSE(
        page_statement(dialect, {"[ID], [data]", "sap", "[p_id] DESC, [ID] ASC", 20, 40}, sample_filter(), page));
    const std::string order = order_by(dialect, "[p_id] DESC, [ID] ASC");
    EXPECT_EQ(page.text,
              "SELECT [ID], [data] FROM [sap] WHERE [ID] IN (SELECT [ID] FROM [sap] WHERE [p_id] ILIKE ? AND "
              "[state] = ? ORDER BY " +
                  order + " LIMIT ? OFFSET ?) ORDER BY " + order)
        << dialect_name(dialect);
    ASSERT_EQ(page.params.size(), 4u);
    EXPECT_EQ(std::get<std::int32_t>(page.params[2]), 20);
    EXPECT_EQ(std::get<std::int32_t>(page.params[3]), 40);
  }
  Statement page;
  ASSERT_FALSE(page_statement(Dialect::Sqlite, {"[ID]", "user", "[ID]", 10, 0}, Filter{}, page));
  EXPECT_EQ(page.text,
            "SELECT [ID] FROM [user] WHERE [ID] IN (SELECT [ID] FROM [user] ORDER BY [ID] LIMIT ? OFFSET ?) "
            "ORDER BY [ID]");
}

// Small pages over an order full of ties, run on a real file: every row comes
// once, in the order of one unpaged read.
TEST(Query, PagesOverTiesAddUpToOneUnpagedRead) {
  namespace fs = std::filesystem;
  // The process ID in the directory name keeps parallel test processes from sharing a database
  // file.
  const fs::path dir = fs::temp_directory_path() / ("zu-db-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    Pool pool(Dialect::Sqlite, connection_string({.driver = "sqlite", .database = "test.db"}, dir.string()));
    ASSERT_FALSE(create_tables(pool));
    // p_id is i%3, so there are many ties. The rows where i%4 is 0 (i = 0, 4, 8, 12, 16, 20) are
    // "left out", which leaves 17 kept rows.
    for (int i = 0; i < 23; ++i) {
      ASSERT_FALSE(pool.exec("INSERT INTO [sap] ([p_id], [p_name]) VALUES (?, ?)",
                             {std::to_string(i % 3), std::string(i % 4 ? "kept" : "left out")}));
    }
    Filter filter;
    filter.contains("p_name", "kept");
    const std::string_view order = "[p_id] DESC, [ID] ASC";
    const auto ids = [&](const Statement& statement) {
      std::vector<std::int32_t> out;
      EXPECT_FALSE(pool.query(statement, [&](Row& row) { out.push_back(row.integer_or_zero(0)); }));
      return out;
    };
    const std::vector<std::int32_t> unpaged =
        ids({"SELECT [ID] FROM [sap]" + filter.where_clause() + " ORDER BY " + std::string(order), filter.params()});
    ASSERT_EQ(unpaged.size(), 17u);
    std::vector<std::int32_t> paged;
    // Five pages of four cover 20 rows, at least the 17 kept ones. rows_to_skip(index, 4) is
    // (index-1)*4, so page 5 skips 16 and returns a single row.
    for (std::int32_t index = 1; index <= 5; ++index) {
      Statement page;
      ASSERT_FALSE(
          page_statement(Dialect::Sqlite, {"[ID], [p_name]", "sap", order, 4, rows_to_skip(index, 4)}, filter, page));
      for (std::int32_t id : ids(page)) paged.push_back(id);
    }
    EXPECT_EQ(paged, unpaged);
  }
  fs::remove_all(dir);
}

TEST(Query, NegativePagesFailOnEveryDialect) {
  for (Dialect dialect : {Dialect::SqlServer, Dialect::PostgreSql, Dialect::Sqlite}) {
    Statement page;
    // A negative skip or a negative page size makes page_statement return true, meaning failure,
    // on every dialect.
    EXPECT_TRUE(page_statement(dialect, {"[ID]", "sap", "[ID]", 10, -10}, Filter{}, page));
    EXPECT_TRUE(page_statement(dialect, {"[ID]", "sap", "[ID]", -1, 0}, Filter{}, page));
  }
  // rows_to_skip is (index-1)*size: (0,10) gives -10 and (3,20) gives 40. The largest inputs give
  // 2147483647 rather than an overflowed product.
  EXPECT_EQ(rows_to_skip(0, 10), -10);
  EXPECT_EQ(rows_to_skip(3, 20), 40);
  EXPECT_EQ(rows_to_skip(2147483647, 2147483647), 2147483647);
}

TEST(Connection, BuildsAndMasksTheConnectionString) {
  // The fields are positional: driver, server, user, password, database, port. An empty port adds
  // no Port entry.
  ConnectionSettings sql_server{"SQL Server", "db.local", "sa", "s3cret", "zu", ""};
  const std::string text = connection_string(sql_server, "/opt/zu");
  EXPECT_EQ(text, "driver={SQL Server};SERVER=db.local;UID=sa;PWD=s3cret;DATABASE=zu");
  // masked replaces only the PWD value, and always with six stars.
  EXPECT_EQ(masked(text), "driver={SQL Server};SERVER=db.local;UID=sa;PWD=******;DATABASE=zu");

  ConnectionSettings awkward{"PostgreSQL Unicode", "127.0.0.1", "zu", "a;b}c", "zu", "5433"};
  const std::string pg = connection_string(awkward, "/opt/zu");
  // A value containing ; or } is wrapped in braces with each } doubled, so a;b}c becomes {a;b}}c}.
  EXPECT_NE(pg.find("PWD={a;b}}c};DATABASE=zu;Port=5433"), std::string::npos);
  // After masking, no part of the awkward password remains.
  EXPECT_EQ(masked(pg).find("a;b"), std::string::npos);

  ConnectionSettings embedded{.driver = "sqlite", .database = "data/zu.db"};
  // For SQLite, a relative database path is joined to the given base directory.
  EXPECT_NE(connection_string(embedded, "/opt/zu").find("Database=/opt/zu/data/zu.db;"), std::string::npos);
}

TEST(Schema, EveryDialectCreatesEveryTable) {
  for (Dialect dialect : {Dialect::SqlServer, Dialect::PostgreSql, Dialect::Sqlite}) {
    std::string all;
    // All statements are joined and searched by substring, so "process" is also found inside
    // "processes".
    for (const auto& statement : schema_statements(dialect)) all += statement;
    for (const char* table : {"user", "sap", "process", "rs", "holiday", "zu_plan", "processes", "zu_temp_plan",
                              "audit", "audit_head", "subscription", "notification", "session", "task_turn"}) {
      EXPECT_NE(all.find(table), std::string::npos) << dialect_name(dialect) << " " << table;
    }
  }
}

}  // namespace
