// Temporary work rules that need no database, and the per-task locks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tempwork/rules.hpp"
#include "tempwork/task_locks.hpp"

namespace zu::tempwork {
namespace {

// Builds a plan line whose hours are text. The totals below parse that text, and hours that are
// not a number count as zero.
PlanLine line(std::string user, std::string hours, std::int32_t times, std::string state = "") {
  PlanLine l;
  l.worker = std::move(user);
  l.process_hours = std::move(hours);
  l.times = times;
  l.state = std::move(state);
  return l;
}

// prepare_for_import rewrites only received_on, padding month and day to two digits, so "2023-5-1"
// becomes "2023/05/01", while "20230501" is left as it is. It returns 1 and sets is_e1 only when
// e1_text is exactly "是". Otherwise is_e1 keeps the value sent and 0 is returned.
TEST(TempworkImport, RecordAsStored) {
  struct Case {
    std::string recv_date, if_e1_str;
    bool if_e1_sent;
    std::string stored_date;
    std::int32_t column;
    bool if_e1_stored;
  };
  const Case cases[] = {
      {"2023-5-1", "是", false, "2023/05/01", 1, true}, {"2023/5/1", "否", true, "2023/05/01", 0, true},
      {"2023-05", "", false, "2023/05", 0, false},      {"2023-5-1 8:00", "是 ", false, "2023/05/00", 0, false},
      {"20230501", "yes", false, "20230501", 0, false},
  };
  for (const Case& c : cases) {
    TemporaryTask task;
    task.received_on = c.recv_date;
    task.dispatch_date = c.recv_date;
    task.e1_text = c.if_e1_str;
    task.is_e1 = c.if_e1_sent;
    EXPECT_EQ(prepare_for_import(task), c.column) << c.recv_date;
    EXPECT_EQ(task.received_on, c.stored_date);
    EXPECT_EQ(task.dispatch_date, c.recv_date);  // not a rule's input
    EXPECT_EQ(task.is_e1, c.if_e1_stored);
    EXPECT_EQ(task.e1_text, c.if_e1_str);
  }
}

// The duplicate message joins return task, product and serial number with commas, including a
// comma inside a value. Only the exact repair type "天工" is let through when the task already
// exists. Importer names must also match exactly.
TEST(TempworkImport, DuplicateKeyAndImporters) {
  TemporaryTask task;
  task.return_task = "1234";
  task.product_id = "P-1";
  task.serial_number = "S,1";
  EXPECT_EQ(already_exists_text(task), "维修任务（1234,P-1,S,1）已存在");
  for (const auto& [rt, blocked] : {std::pair{"天工", false}, {"退库", true}, {"天工 ", true}, {"", true}}) {
    task.repair_type = rt;
    EXPECT_EQ(blocked_by_existing(task), blocked) << rt;
  }
  const std::vector<std::string> importers{"用户丁", "用户己"};
  EXPECT_TRUE(is_importer(importers, "用户己"));
  EXPECT_FALSE(is_importer(importers, "用户丁 "));
  EXPECT_FALSE(is_importer(importers, ""));
  EXPECT_FALSE(is_importer({}, "用户丁"));
}

// edit_verdict admits the task's repairer and any line worker, with names compared exactly.
// Participation is checked before approval: an approved task gives AlreadyApproved to a
// participant but NotParticipant to others. An administrator is allowed even then, and "未审核"
// counts as not approved.
TEST(TempworkEdit, VerdictOnTheStoredTask) {
  TemporaryTask stored;
  stored.repairer = "amy";
  stored.lines.emplace({line("bob", "1", 1)});
  struct Case {
    std::string user, state;
    bool administrator;
    EditVerdict verdict;
  };
  const Case cases[] = {
      {"amy", "", false, EditVerdict::Allowed},
      {"bob", "", false, EditVerdict::Allowed},
      {"cat", "", false, EditVerdict::NotParticipant},
      {"", "", false, EditVerdict::NotParticipant},
      {"Amy", "", false, EditVerdict::NotParticipant},
      {"amy", "已审核", false, EditVerdict::AlreadyApproved},
      {"cat", "已审核", false, EditVerdict::NotParticipant},
      {"cat", "已审核", true, EditVerdict::Allowed},
      {"amy", "未审核", false, EditVerdict::Allowed},
  };
  for (const Case& c : cases) {
    stored.state = c.state;
    EXPECT_EQ(edit_verdict(stored, c.user, c.administrator), c.verdict) << c.user << " " << c.state;
  }
  // A task without lines and repairer has only administrators.
  EXPECT_EQ(edit_verdict(TemporaryTask{}, "amy", false), EditVerdict::NotParticipant);
}

// edited_task recomputes the total from the lines as hours times count: 1.5 × 2 + 0.25 × 1 + 0 × 3
// = 3.25, shown to two places, and the sent "99" is ignored. A non-empty actual date sets is_done
// to 1, and with repair type "天工" it also sets the state to "已审核". Otherwise both keep what was
// sent.
TEST(TempworkEdit, EditedTask) {
  struct Case {
    std::string rt, acd, state_sent;
    std::int32_t if_do_sent;
    std::string state;
    std::int32_t if_do;
  };
  const Case cases[] = {
      {"天工", "2023/05/09", "", 0, "已审核", 1}, {"退库", "2023/05/09", "", 0, "", 1}, {"天工", "", "x", 0, "x", 0},
      {"退库", "", "已审核", 1, "已审核", 1},     {"其他", "1", "y", 0, "y", 1},
  };
  for (const Case& c : cases) {
    TemporaryTask sent;
    sent.repair_type = c.rt;
    sent.actual_completion_date = c.acd;
    sent.state = c.state_sent;
    sent.is_done = c.if_do_sent;
    sent.total_work_time = "99";
    sent.lines.emplace({line("a", "1.5", 2), line("b", "0.25", 1), line("c", "abc", 3)});
    const TemporaryTask edited = edited_task(sent);
    EXPECT_EQ(edited.state, c.state) << c.rt << c.acd;
    EXPECT_EQ(edited.is_done, c.if_do);
    EXPECT_EQ(edited.total_work_time, "3.25");
  }
  EXPECT_EQ(edited_task(TemporaryTask{}).total_work_time, "0.00");
}

// approved_task takes only the lines from the sent task and marks each "已审核". It then recomputes
// the total and approves the task, while id, material status and is_done stay as stored.
TEST(TempworkApproval, ReplacesOnlyTheLines) {
  TemporaryTask stored;
  stored.id = 0;
  stored.material_status = "原";
  stored.actual_completion_date = "2023/05/09";
  stored.is_done = 1;
  stored.lines.emplace({line("old", "9", 9)});
  TemporaryTask sent;
  sent.id = 7;
  sent.material_status = "改";
  sent.lines.emplace({line("amy", "1.5", 2), line("bob", "0.25", 1, "x")});

  const TemporaryTask approved = approved_task(stored, sent);
  ASSERT_EQ(approved.lines->size(), 2u);
  EXPECT_EQ((*approved.lines)[0].worker, "amy");
  EXPECT_EQ((*approved.lines)[1].state, "已审核");
  EXPECT_EQ(approved.total_work_time, "3.25");
  EXPECT_EQ(approved.state, "已审核");
  EXPECT_EQ(approved.material_status, "原");
  EXPECT_EQ(approved.id, 0);
  EXPECT_EQ(approved.is_done, 1);

  // An absent list and an empty one both end as a present empty list with total "0.00", which is
  // encoded as "plan_data":[].
  for (const json::List<PlanLine>& none : {json::List<PlanLine>{}, json::List<PlanLine>{std::vector<PlanLine>{}}}) {
    sent.lines = none;
    const TemporaryTask empty = approved_task(stored, sent);
    ASSERT_TRUE(empty.lines.has_value());
    EXPECT_TRUE(empty.lines->empty());
    EXPECT_EQ(empty.total_work_time, "0.00");
    EXPECT_EQ(json::encode(empty).find("\"plan_data\":[]") != std::string::npos, true);
  }
}

TEST(TempworkListing, DisplayForm) {
  // shortened_date drops the first two bytes of text longer than two, as "abc" becoming "c" shows.
  for (const auto& [stored, shown] : {std::pair{"2023/05/01", "23/05/01"}, {"23", "23"}, {"", ""}, {"abc", "c"}}) {
    EXPECT_EQ(shortened_date(stored), shown);
  }
  TemporaryTask task;
  task.received_on = "2023/05/01";
  task.actual_completion_date = "2023/05/09";
  task.is_e1 = true;
  TemporaryTask open = task;
  // The open listing shortens both dates, spells is_e1 as "是" or "否" and leaves the state alone.
  // The finished listing fills an empty state with "未审核", keeps a set one, and leaves e1_text
  // empty.
  prepare_for_listing(open, Listing::Open);
  EXPECT_EQ(open.received_on, "23/05/01");
  EXPECT_EQ(open.actual_completion_date, "23/05/09");
  EXPECT_EQ(open.e1_text, "是");
  EXPECT_EQ(open.state, "");
  ASSERT_TRUE(open.lines.has_value());

  TemporaryTask finished = task;
  finished.is_e1 = false;
  prepare_for_listing(finished, Listing::Finished);
  EXPECT_EQ(finished.state, "未审核");
  EXPECT_EQ(finished.e1_text, "");
  finished.state = "已审核";
  finished.e1_text = "";
  TemporaryTask open_again = finished;
  prepare_for_listing(open_again, Listing::Open);
  EXPECT_EQ(open_again.e1_text, "否");
  prepare_for_listing(finished, Listing::Finished);
  EXPECT_EQ(finished.state, "已审核");
}

TEST(TempworkTaskList, Row) {
  TemporaryTask task;
  task.received_on = "23/05/01";
  task.return_task = "1234";
  task.head = "头";
  task.product_id = "P";
  task.product_name = "泵";
  task.serial_number = "S";
  task.repairer = "amy";
  task.repair_type = "退库";
  task.work = "拆";
  task.initial_analysis = "初";
  task.repair_plan = "换";
  task.actual_completion_date = "23/05/09";
  task.material_status = "缺";
  task.material_task = "77";
  task.odd_number = "Z1";
  task.work_hours = "2";
  // The row has 17 cells in heading order. Return task and material task become issue links on the
  // base URL, and is_e1, left false, shows as "否" under heading 15.
  const std::vector<std::string> row = task_list_row(task, "http://t:3000");
  const std::vector<std::string> expected{"23/05/01",
                                          "http://t:3000/redmine/issues/1234",
                                          "头",
                                          "P",
                                          "泵",
                                          "S",
                                          "amy",
                                          "退库",
                                          "拆",
                                          "初",
                                          "换",
                                          "23/05/09",
                                          "",
                                          "缺",
                                          "http://t:3000/redmine/issues/77",
                                          "否",
                                          "Z1"};
  EXPECT_EQ(row, expected);
  EXPECT_EQ(task_list_headings().size(), 17u);
  EXPECT_EQ(task_list_headings()[15], "转入E1库");
  // An empty base still yields a relative link, but an empty issue number yields no link at all.
  EXPECT_EQ(issue_link("", "5"), "/redmine/issues/5");
  EXPECT_EQ(issue_link("http://t", ""), "");
}

TEST(TempworkFees, LinesOfBothSheets) {
  TemporaryTask task;
  task.id = 9;
  task.return_task = "R1";
  task.product_id = "P";
  task.serial_number = "S";
  task.repair_plan = "换";
  task.repairer = "amy";
  task.head = "头";
  task.work = "搬";
  task.work_hours = "2.5";
  task.actual_completion_date = "2023/05/04";
  task.state = "已审核";
  PlanLine l = line("bob", "1.5", 2, "x");
  l.id = 3;
  l.process_name = "清洗";
  l.finished_on = "2023/05/02";

  // The return-to-stock line takes id, serial id, worker, date and state from the plan line, and
  // repair id and plan from the task. Its work_hours stays empty.
  const exports::FeeLine returned = return_to_stock_line(task, l);
  EXPECT_EQ(returned.id, 3);
  EXPECT_EQ(returned.serial_id, 3);
  EXPECT_EQ(returned.repair_id, "R1");
  EXPECT_EQ(returned.repair_plan, "换");
  EXPECT_EQ(returned.worker, "bob");  // the person paid
  EXPECT_EQ(returned.finished_on, "2023/05/02");
  EXPECT_EQ(returned.state, "x");
  EXPECT_EQ(returned.work_hours, "");
  EXPECT_EQ(exports::fee_text(exports::return_to_stock_fee_layout().fee(returned)), "75.00");

  // The day-work line is built from the task alone, using its id, repairer, actual date and state,
  // with no plan and a count of 0.
  const exports::FeeLine day = day_work_line(task);
  EXPECT_EQ(day.id, 9);
  EXPECT_EQ(day.repair_id, "R1");
  EXPECT_EQ(day.worker, "amy");
  EXPECT_EQ(day.finished_on, "2023/05/04");
  EXPECT_EQ(day.state, "已审核");
  EXPECT_EQ(day.repair_plan, "");
  EXPECT_EQ(day.times, 0);
  EXPECT_EQ(exports::fee_text(exports::day_work_fee_layout().fee(day)), "62.50");
  EXPECT_EQ(exports::day_work_fee_layout().cells(day, "62.50"),
            (std::vector<std::string>{"头", "P", "S", "搬", "2.5", "62.50", "amy", "2023/05/04", "已审核"}));
}

// Eight threads take the lock of task 42 two hundred times each. inside counts current holders and
// most keeps the highest count seen, so a result of 1 means no two threads ever held it at once.
TEST(TempworkLocks, OneHolderPerTaskAndTasksIndependent) {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::vector<std::thread> threads;
  for (int n = 0; n < 8; ++n) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        const TaskLock lock = lock_task(42);
        const int now = ++inside;
        int seen = most.load();
        // compare_exchange_weak reloads seen when it fails, so the loop retries only while this
        // count is still higher than the stored maximum.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        --inside;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(most.load(), 1);

  // Holding one task never keeps another waiting; a moved lock still holds.
  TaskLock held = lock_task(1);
  TaskLock moved = std::move(held);
  EXPECT_FALSE(held.holds());
  EXPECT_TRUE(moved.holds());
  // This join would hang if holding task 1 also blocked task 2.
  std::thread other([] { const TaskLock lock = lock_task(2); });
  other.join();
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    const TaskLock lock = lock_task(1);
    got = true;
  });
  // Assigning an empty TaskLock releases task 1. Without this the waiter, and the join below,
  // would block forever.
  moved = TaskLock();  // releases task 1
  waiter.join();
  EXPECT_TRUE(got.load());
}

}  // namespace
}  // namespace zu::tempwork
