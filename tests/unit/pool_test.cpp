// The pool over a real SQLite file through the ODBC driver the service uses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "db/connection_string.hpp"
#include "db/pool.hpp"
#include "db/schema.hpp"

namespace {

using namespace zu::db;
namespace fs = std::filesystem;

// The limits are 10 open connections at most, 3 kept idle, and 100 ms of idle grace before an
// extra connection closes.
class SqlitePool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zu-pool-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const ConnectionSettings settings{.driver = "sqlite", .database = "test.db"};
    pool_ = std::make_unique<Pool>(Dialect::Sqlite, connection_string(settings, dir_.string()),
                                   PoolLimits{10, 3, std::chrono::milliseconds(100)});
    ASSERT_FALSE(create_tables(*pool_));
  }
  void TearDown() override {
    pool_.reset();
    fs::remove_all(dir_);
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    EXPECT_FALSE(pool_->query("SELECT [p_name] FROM [sap] ORDER BY [ID]", {},
                              [&](Row& row) { out.push_back(row.text_or_empty(0)); }));
    return out;
  }
  fs::path dir_;
  std::unique_ptr<Pool> pool_;
};

TEST_F(SqlitePool, TextRoundTripsByteExactAndNullIsVisible) {
  const std::string long_text(200'000, 'x');
  for (const std::string& text : {std::string("维修 'quote' \"dq\" %_[x]"), long_text, std::string()}) {
    // Every value goes in as a bound parameter, so the quotes, % _ and [ ] are stored as data. The
    // batch includes a 200,000-character text and an empty one.
    ASSERT_FALSE(pool_->exec("INSERT INTO [sap] ([p_id], [p_name]) VALUES (?, ?)", {std::string("P"), text}));
  }
  ASSERT_FALSE(pool_->exec("INSERT INTO [sap] ([p_id]) VALUES (?)", {std::string("N")}));
  std::vector<std::optional<std::string>> read;
  ASSERT_FALSE(
      pool_->query("SELECT [p_name] FROM [sap] ORDER BY [ID]", {}, [&](Row& row) { read.push_back(row.text(0)); }));
  ASSERT_EQ(read.size(), 4u);
  EXPECT_EQ(read[0], "维修 'quote' \"dq\" %_[x]");
  EXPECT_EQ(read[1], long_text);
  EXPECT_EQ(read[2], "");
  EXPECT_EQ(read[3], std::nullopt);
}

TEST_F(SqlitePool, CountsAndPagesWithBoundValues) {
  for (int i = 1; i <= 15; ++i) {
    ASSERT_FALSE(pool_->exec("INSERT INTO [sap] ([p_id], [p_name]) VALUES (?, ?)",
                             {std::string(i % 2 ? "odd" : "even"), std::to_string(i)}));
  }
  Filter filter;
  filter.contains("p_id", "od");
  std::int32_t total = 0;
  ASSERT_FALSE(pool_->query_int(count_statement("sap", filter), total));
  // Odd i values give "odd", which is 8 of the numbers 1 to 15. "od" does not occur in "even".
  EXPECT_EQ(total, 8);
  Statement page;
  // By descending ID the odd rows are 15, 13, 11, 9, 7, 5 and so on. Skipping one page of 3 leaves
  // 9, 7, 5.
  ASSERT_FALSE(page_statement(pool_->dialect(), {"[p_name]", "sap", "[ID] DESC", 3, rows_to_skip(2, 3)}, filter, page));
  std::vector<std::string> rows;
  ASSERT_FALSE(pool_->query(page, [&](Row& row) { rows.push_back(row.text_or_empty(0)); }));
  EXPECT_EQ(rows, (std::vector<std::string>{"9", "7", "5"}));
}

TEST_F(SqlitePool, FailuresComeBackAsValuesAndThePoolGoesOn) {
  // A failed statement comes back as an error value carrying the driver's message, and the next
  // call works as usual.
  const Result error = pool_->exec("INSERT INTO [no_such_table] ([x]) VALUES (?)", {1});
  ASSERT_TRUE(error);
  EXPECT_NE(error->text.find("no_such_table"), std::string::npos);
  EXPECT_FALSE(pool_->exec("INSERT INTO [sap] ([p_id]) VALUES (?)", {std::string("ok")}));
}

TEST_F(SqlitePool, TransactionsCommitOrRollBackAsAWhole) {
  ASSERT_FALSE(pool_->transaction([](Transaction& tx) -> Result {
    if (auto e = tx.exec("INSERT INTO [sap] ([p_name]) VALUES (?)", {std::string("a")})) return e;
    return tx.exec("INSERT INTO [sap] ([p_name]) VALUES (?)", {std::string("b")});
  }));
  // The callback's returned error rolls back the whole transaction, including "c", which had
  // already been inserted.
  EXPECT_TRUE(pool_->transaction([](Transaction& tx) -> Result {
    if (auto e = tx.exec("INSERT INTO [sap] ([p_name]) VALUES (?)", {std::string("c")})) return e;
    return tx.exec("INSERT INTO [nowhere] ([p_name]) VALUES (?)", {std::string("d")});
  }));
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
  // the connection went back to autocommit
  ASSERT_FALSE(pool_->exec("INSERT INTO [sap] ([p_name]) VALUES (?)", {std::string("e")}));
  EXPECT_EQ(names().size(), 3u);
}

TEST_F(SqlitePool, AReaderStreamsWhileOthersWrite) {
  for (int i = 0; i < 50; ++i) {
    ASSERT_FALSE(
        pool_->exec("INSERT INTO [zu_plan] ([repair_id], [if_warn], [data]) VALUES (?, 0, '{}')", {std::to_string(i)}));
  }
  int read = 0;
  // Each write inside the callback runs while the reader is still streaming. Every one of the 50
  // updates must succeed.
  ASSERT_FALSE(pool_->query("SELECT [ID] FROM [zu_plan] ORDER BY [ID]", {}, [&](Row& row) {
    ++read;
    EXPECT_FALSE(pool_->exec("UPDATE [zu_plan] SET [if_warn] = 1 WHERE [ID] = ?", {row.integer_or_zero(0)}));
  }));
  EXPECT_EQ(read, 50);
  std::int32_t warned = 0;
  ASSERT_FALSE(pool_->query_int("SELECT COUNT([ID]) FROM [zu_plan] WHERE [if_warn] = 1", {}, warned));
  EXPECT_EQ(warned, 50);
}

TEST_F(SqlitePool, TenConnectionsWorkAtOnce) {
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  // Twelve threads share at most 10 connections, so the two extra threads must wait rather than
  // fail. 12 * 20 = 240 rows.
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        if (pool_->exec("INSERT INTO [rs] ([rs]) VALUES (?)", {std::to_string(t * 100 + i)})) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_LE(pool_->open_connections(), 10);
  // The burst's extra connections close once they have been idle a while.
  for (int i = 0; i < 100 && pool_->open_connections() > 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_LE(pool_->open_connections(), 3);
  std::int32_t rows = 0;
  ASSERT_FALSE(pool_->query_int("SELECT COUNT([ID]) FROM [rs]", {}, rows));
  EXPECT_EQ(rows, 240);
}

TEST_F(SqlitePool, ConnectionsTakeTheMemoryBoundsAndTheLogIsTruncatedBesideALongReader) {
  const ConnectionSettings settings{.driver = "sqlite", .database = "test.db"};
  // The pool is rebuilt with memory bounds and a one-second checkpoint period. Each new connection
  // must pick these up.
  pool_ = std::make_unique<Pool>(Dialect::Sqlite, connection_string(settings, dir_.string()),
                                 PoolLimits{.max_open = 3,
                                            .max_idle = 3,
                                            .idle_grace = std::chrono::milliseconds(100),
                                            .page_cache_kib = 300,
                                            .memory_limit_kib = 4096,
                                            .checkpoint_period = std::chrono::seconds(1)});
  std::int32_t value = 0;
  ASSERT_FALSE(pool_->query_int("PRAGMA cache_size", {}, value));
  // A negative cache_size means KiB in SQLite, so 300 KiB reads back as -300.
  EXPECT_EQ(value, -300);
  ASSERT_FALSE(pool_->query_int("PRAGMA soft_heap_limit", {}, value));
  // soft_heap_limit is in bytes: 4096 * 1024 = 4,194,304.
  EXPECT_EQ(value, 4096 * 1024);

  const fs::path log = dir_ / "test.db-wal";
  const auto log_size = [&] { return fs::exists(log) ? fs::file_size(log) : 0; };
  const auto wait_for_empty_log = [&] {
    // This waits up to 100 * 50 ms = 5 s. A log file that does not exist counts as size 0.
    for (int i = 0; i < 100 && log_size() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return log_size();
  };
  // A reader holds its snapshot across a few checkpoint periods; writes beside
  // it go on, and the log is cut back once it has finished.
  int written = 0;
  // This single row makes the reader's callback run exactly once.
  ASSERT_FALSE(pool_->exec("INSERT INTO [rs] ([rs]) VALUES ('first')"));
  ASSERT_FALSE(pool_->query("SELECT [rs] FROM [rs]", {}, [&](Row&) {
    // The 25 writes, 100 ms apart, take about 2.5 s while the snapshot is held, which spans two or
    // more checkpoint periods.
    for (int i = 0; i < 25; ++i) {
      if (!pool_->exec("INSERT INTO [rs] ([rs]) VALUES (?)", {std::to_string(i)})) ++written;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }));
  EXPECT_EQ(written, 25);
  EXPECT_EQ(wait_for_empty_log(), 0u);

  // The checkpoint's short lock wait is not left on the connection it used,
  // which is the most recently returned one once it is back.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_FALSE(pool_->query_int("PRAGMA busy_timeout", {}, value));
  // kEmbeddedBusyTimeoutMs is the connection's own wait, which must hold again after a checkpoint
  // has used the connection.
  EXPECT_EQ(value, kEmbeddedBusyTimeoutMs);
}

}  // namespace
