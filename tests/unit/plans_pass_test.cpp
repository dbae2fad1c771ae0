// The warning pass and the process-row rebuild over a real SQLite file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>

#include "db/connection_string.hpp"
#include "db/pool.hpp"
#include "db/schema.hpp"
#include "plans/storage.hpp"
#include "plans/warning_task.hpp"

namespace {

using namespace zu;
using namespace zu::plans;
namespace fs = std::filesystem;

Day day(int year, int month, int d) { return day_from_civil({year, month, d}); }

// Each test gets a fresh SQLite file in a temporary directory named by the process id. TearDown
// drops the pool before deleting the directory, so no open connection still holds the file.
class PlanStore : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zu-plans-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const db::ConnectionSettings settings{.driver = "sqlite", .database = "test.db"};
    pool_ = std::make_unique<db::Pool>(db::Dialect::Sqlite, db::connection_string(settings, dir_.string()));
    // Store calls return an error value that is empty on success, hence ASSERT_FALSE.
    ASSERT_FALSE(db::create_tables(*pool_));
  }
  void TearDown() override {
    pool_.reset();
    fs::remove_all(dir_);
  }

  // A plan row as the import leaves it, with a chosen flag.
  std::int32_t add_plan(const std::string& dispatch, const std::string& rqd, std::int32_t flag) {
    RepairPlan plan;
    // plans_ is used as the row ID in the UPDATE below. This relies on a fresh table numbering its
    // inserted rows 1, 2, 3 in order.
    plan.repair_id = "R" + std::to_string(++plans_);
    plan.dispatch_date = dispatch;
    plan.quoted_on = rqd;
    // A plan with a quotation date also gets a confirmation date. With no completion date it then
    // has nothing open, so the pass clears its flag.
    plan.repair_confirmed_on = rqd.empty() ? "" : "2023/01/01";
    EXPECT_FALSE(insert_plan(*pool_, plan, "澄屿维保"));
    // The flag is overwritten right after the insert, so each test chooses the starting value the
    // pass will compare against.
    EXPECT_FALSE(pool_->exec("UPDATE [zu_plan] SET [if_warn] = ? WHERE [ID] = ?", {flag, plans_}));
    return plans_;
  }

  std::map<std::int32_t, std::optional<std::int32_t>> flags() {
    std::map<std::int32_t, std::optional<std::int32_t>> out;
    EXPECT_FALSE(pool_->query("SELECT [ID], [if_warn] FROM [zu_plan]", {},
                              [&](db::Row& row) { out[row.integer_or_zero(0)] = row.integer(1); }));
    return out;
  }

  fs::path dir_;
  std::unique_ptr<db::Pool> pool_;
  std::int32_t plans_ = 0;
};

TEST_F(PlanStore, PassWritesOnlyTheFlagsThatChange) {
  const Day today = day(2023, 5, 15);
  // Today is Monday 15 May. From Friday 5 May the working days are 8 to 12 May and 15 May, six in
  // all, which is past the limit of five. From 8 May they are 9 to 12 and 15 May, only five.
  const auto late = add_plan("2023/05/05", "", 0);     // 6 working days: warned
  const auto on_time = add_plan("2023/05/08", "", 1);  // 5: not warned
  const auto settled = add_plan("2023/01/01", "2023/01/02", 0);
  const auto already = add_plan("2023/04/03", "", 1);
  ASSERT_FALSE(pool_->exec("UPDATE [zu_plan] SET [if_warn] = NULL WHERE [ID] = ?", {settled}));
  const auto broken = add_plan("", "", 0);
  // This cuts the stored JSON short. The test expects such a plan to be warned, as a plan with no
  // dispatch date would be. A NULL data column is instead counted as unreadable, and its flag is
  // left as it was.
  ASSERT_FALSE(pool_->exec("UPDATE [zu_plan] SET [data] = '{\"dispath_date\":' WHERE [ID] = ?", {broken}));
  const auto unreadable = add_plan("", "", 0);
  ASSERT_FALSE(pool_->exec("UPDATE [zu_plan] SET [data] = NULL WHERE [ID] = ?", {unreadable}));

  const WarningPass first = run_warning_pass(*pool_, today);
  EXPECT_TRUE(first.completed);
  EXPECT_EQ(first.plans, 6);
  EXPECT_EQ(first.unreadable, 1);
  // already stays at 1, because 3 April is long overdue. unreadable is not written at all.
  EXPECT_EQ(first.changed, 4);  // late, on_time, settled (NULL), broken
  const std::map<std::int32_t, std::optional<std::int32_t>> expected{{late, 1},    {on_time, 0}, {settled, 0},
                                                                     {already, 1}, {broken, 1},  {unreadable, 0}};
  EXPECT_EQ(flags(), expected);

  // A second pass over unchanged data finds every flag already right and writes nothing.
  const WarningPass second = run_warning_pass(*pool_, today);
  EXPECT_EQ(second.changed, 0);
  EXPECT_EQ(flags(), expected);

  // A declared working Saturday brings the second plan to six days as well.
  ASSERT_FALSE(
      pool_->exec("INSERT INTO [holiday] ([day], [type]) VALUES (?, ?)", {std::int32_t{20230513}, std::int32_t{2}}));
  // Making Saturday 13 May a working day (type 2) gives on_time 9, 10, 11, 12, 13 and 15 May. That
  // is six days, so exactly one flag flips.
  EXPECT_EQ(run_warning_pass(*pool_, today).changed, 1);
  EXPECT_EQ(flags()[on_time], 1);
}

// Without the holiday table the calendar cannot be loaded. The pass then reports it did not
// complete and writes no flag at all, not even ones that need no calendar.
TEST_F(PlanStore, PassLeavesEveryFlagWhenTheCalendarCantBeRead) {
  const auto late = add_plan("2023/05/05", "", 0);
  const auto settled = add_plan("2023/01/01", "2023/01/02", 1);
  ASSERT_FALSE(pool_->exec("DROP TABLE [holiday]"));
  const WarningPass pass = run_warning_pass(*pool_, day(2023, 5, 15));
  EXPECT_FALSE(pass.completed);
  EXPECT_EQ(pass.changed, 0);
  EXPECT_EQ(flags()[late], 0);
  EXPECT_EQ(flags()[settled], 1);
}

TEST_F(PlanStore, PassOverManyPlansWritesThemInBatches) {
  // Odd i is dispatched on 5 May, six working days before today, and is warned. Even i is
  // dispatched on 12 May, one working day before, and is not. So 350 flags go from 0 to 1 across
  // all 700 rows.
  for (int i = 0; i < 700; ++i) add_plan(i % 2 ? "2023/05/05" : "2023/05/12", "", 0);
  const WarningPass pass = run_warning_pass(*pool_, day(2023, 5, 15));
  EXPECT_EQ(pass.plans, 700);
  EXPECT_EQ(pass.changed, 350);
  std::int32_t warned = 0;
  ASSERT_FALSE(pool_->query_int("SELECT COUNT([ID]) FROM [zu_plan] WHERE [if_warn] = 1", {}, warned));
  EXPECT_EQ(warned, 350);
}

std::vector<std::string> process_rows(db::Pool& pool) {
  std::vector<std::string> rows;
  EXPECT_FALSE(
      pool.query("SELECT [repair_id], [serial_id], [produce_user], [state], [times] FROM [processes] "
                 "ORDER BY [ID]",
                 {}, [&](db::Row& row) {
                   // Each process row is flattened to repair_id/serial/user/state/times, ordered
                   // by ID. NULL columns appear as empty text or 0.
                   rows.push_back(row.text_or_empty(0) + "/" + std::to_string(row.integer_or_zero(1)) + "/" +
                                  row.text_or_empty(2) + "/" + row.text_or_empty(3) + "/" +
                                  std::to_string(row.integer_or_zero(4)));
                 }));
  return rows;
}

TEST_F(PlanStore, RebuildReplacesTheRowsOfTheNumberOrLeavesThemAll) {
  RepairPlan plan;
  plan.repair_id = "R1";
  plan.lines = std::vector<PlanLine>{{1, "清洗", "1.5", "amy", "", "", 2}, {2, "检测", "1", "bob", "", "已审核", 1}};
  // Rebuilding twice still leaves two rows, so a rebuild replaces the plan's rows rather than
  // adding to them. Each line's id becomes serial_id.
  ASSERT_FALSE(rebuild_processes(*pool_, plan));
  ASSERT_FALSE(rebuild_processes(*pool_, plan));
  const std::vector<std::string> two{"R1/1/amy//2", "R1/2/bob/已审核/1"};
  EXPECT_EQ(process_rows(*pool_), two);

  // An insert that fails undoes the delete and the inserts before it.
  ASSERT_FALSE(
      pool_->exec("CREATE TRIGGER [refuse_carol] BEFORE INSERT ON [processes] "
                  "WHEN NEW.[produce_user] = 'carol' BEGIN SELECT RAISE(ABORT, 'no carol'); END"));
  plan.lines->push_back({3, "包装", "1", "carol", "", "", 1});
  // A truthy result means the rebuild failed.
  EXPECT_TRUE(rebuild_processes(*pool_, plan));
  EXPECT_EQ(process_rows(*pool_), two);

  // With no lines at all, the rebuild deletes the plan's rows and inserts none.
  plan.lines.reset();
  ASSERT_FALSE(rebuild_processes(*pool_, plan));
  EXPECT_TRUE(process_rows(*pool_).empty());
}

TEST_F(PlanStore, PlanReadTellsMissingFromUndecodable) {
  const auto id = add_plan("2023/05/05", "", 0);
  std::optional<StoredPlan> stored;
  // A successful read fills stored with the row's columns, and decoded tells whether the data JSON
  // was read.
  ASSERT_FALSE(read_plan(*pool_, id, stored));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->decoded);
  EXPECT_EQ(stored->record.dispatch_date, "2023/05/05");
  EXPECT_EQ(stored->location, "澄屿维保");
  EXPECT_EQ(stored->repair_id, "R1");

  // Data that is not JSON still yields a row, with decoded false. This is how an undecodable plan
  // is told apart from a missing one.
  ASSERT_FALSE(pool_->exec("UPDATE [zu_plan] SET [data] = 'oops' WHERE [ID] = ?", {id}));
  ASSERT_FALSE(read_plan(*pool_, id, stored));
  ASSERT_TRUE(stored);
  EXPECT_FALSE(stored->decoded);

  // An ID with no row still succeeds, but resets stored to empty, clearing the value from the
  // previous read.
  ASSERT_FALSE(read_plan(*pool_, id + 1, stored));
  EXPECT_FALSE(stored);

  ASSERT_FALSE(pool_->exec("DROP TABLE [zu_plan]"));
  // A failed query returns an error and also leaves stored empty.
  EXPECT_TRUE(read_plan(*pool_, id, stored));
  EXPECT_FALSE(stored);
}

}  // namespace
