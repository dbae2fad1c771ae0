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

plan_info line(std::string user, std::string hours, std::int32_t times, std::string state = "") {
  plan_info l;
  l.Produce_user = std::move(user);
  l.Process_t = std::move(hours);
  l.Times = times;
  l.State = std::move(state);
  return l;
}

TEST(TempworkImport, RecordAsStored) {
  struct Case {
    std::string recv_date, if_e1_str;
    bool if_e1_sent;
    std::string stored_date;
    std::int32_t column;
    bool if_e1_stored;
  };
  const Case cases[] = {
      {"2023-5-1", "是", false, "2023/05/01", 1, true},
      {"2023/5/1", "否", true, "2023/05/01", 0, true},
      {"2023-05", "", false, "2023/05", 0, false},
      {"2023-5-1 8:00", "是 ", false, "2023/05/00", 0, false},
      {"20230501", "yes", false, "20230501", 0, false},
  };
  for (const Case& c : cases) {
    zu_temp_plan task;
    task.Recv_date = c.recv_date;
    task.Dispath_date = c.recv_date;
    task.If_e1_str = c.if_e1_str;
    task.If_e1 = c.if_e1_sent;
    EXPECT_EQ(prepare_for_import(task), c.column) << c.recv_date;
    EXPECT_EQ(task.Recv_date, c.stored_date);
    EXPECT_EQ(task.Dispath_date, c.recv_date);  // not a rule's input
    EXPECT_EQ(task.If_e1, c.if_e1_stored);
    EXPECT_EQ(task.If_e1_str, c.if_e1_str);
  }
}

TEST(TempworkImport, DuplicateKeyAndImporters) {
  zu_temp_plan task;
  task.Return_task = "1234";
  task.P_id = "P-1";
  task.P_serial = "S,1";
  EXPECT_EQ(already_exists_text(task), "维修任务（1234,P-1,S,1）已存在");
  for (const auto& [rt, blocked] : {std::pair{"天工", false}, {"退库", true}, {"天工 ", true}, {"", true}}) {
    task.Repair_type = rt;
    EXPECT_EQ(blocked_by_existing(task), blocked) << rt;
  }
  const std::vector<std::string> importers{"用户丁", "用户己"};
  EXPECT_TRUE(is_importer(importers, "用户己"));
  EXPECT_FALSE(is_importer(importers, "用户丁 "));
  EXPECT_FALSE(is_importer(importers, ""));
  EXPECT_FALSE(is_importer({}, "用户丁"));
}

TEST(TempworkEdit, VerdictOnTheStoredTask) {
  zu_temp_plan stored;
  stored.Repairer = "amy";
  stored.Plan_data.emplace({line("bob", "1", 1)});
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
    stored.State = c.state;
    EXPECT_EQ(edit_verdict(stored, c.user, c.administrator), c.verdict) << c.user << " " << c.state;
  }
  // A task without lines and repairer has only administrators.
  EXPECT_EQ(edit_verdict(zu_temp_plan{}, "amy", false), EditVerdict::NotParticipant);
}

TEST(TempworkEdit, EditedTask) {
  struct Case {
    std::string rt, acd, state_sent;
    std::int32_t if_do_sent;
    std::string state;
    std::int32_t if_do;
  };
  const Case cases[] = {
      {"天工", "2023/05/09", "", 0, "已审核", 1},
      {"退库", "2023/05/09", "", 0, "", 1},
      {"天工", "", "x", 0, "x", 0},
      {"退库", "", "已审核", 1, "已审核", 1},
      {"其他", "1", "y", 0, "y", 1},
  };
  for (const Case& c : cases) {
    zu_temp_plan sent;
    sent.Repair_type = c.rt;
    sent.Actual_completed_date = c.acd;
    sent.State = c.state_sent;
    sent.If_do = c.if_do_sent;
    sent.Total_work_time = "99";
    sent.Plan_data.emplace({line("a", "1.5", 2), line("b", "0.25", 1), line("c", "abc", 3)});
    const zu_temp_plan edited = edited_task(sent);
    EXPECT_EQ(edited.State, c.state) << c.rt << c.acd;
    EXPECT_EQ(edited.If_do, c.if_do);
    EXPECT_EQ(edited.Total_work_time, "3.25");
  }
  EXPECT_EQ(edited_task(zu_temp_plan{}).Total_work_time, "0.00");
}

TEST(TempworkApproval, ReplacesOnlyTheLines) {
  zu_temp_plan stored;
  stored.ID = 0;
  stored.Material_status = "原";
  stored.Actual_completed_date = "2023/05/09";
  stored.If_do = 1;
  stored.Plan_data.emplace({line("old", "9", 9)});
  zu_temp_plan sent;
  sent.ID = 7;
  sent.Material_status = "改";
  sent.Plan_data.emplace({line("amy", "1.5", 2), line("bob", "0.25", 1, "x")});

  const zu_temp_plan approved = approved_task(stored, sent);
  ASSERT_EQ(approved.Plan_data->size(), 2u);
  EXPECT_EQ((*approved.Plan_data)[0].Produce_user, "amy");
  EXPECT_EQ((*approved.Plan_data)[1].State, "已审核");
  EXPECT_EQ(approved.Total_work_time, "3.25");
  EXPECT_EQ(approved.State, "已审核");
  EXPECT_EQ(approved.Material_status, "原");
  EXPECT_EQ(approved.ID, 0);
  EXPECT_EQ(approved.If_do, 1);

  for (const json::List<plan_info>& none : {json::List<plan_info>{}, json::List<plan_info>{std::vector<plan_info>{}}}) {
    sent.Plan_data = none;
    const zu_temp_plan empty = approved_task(stored, sent);
    ASSERT_TRUE(empty.Plan_data.has_value());
    EXPECT_TRUE(empty.Plan_data->empty());
    EXPECT_EQ(empty.Total_work_time, "0.00");
    EXPECT_EQ(json::encode(empty).find("\"plan_data\":[]") != std::string::npos, true);
  }
}

TEST(TempworkListing, DisplayForm) {
  for (const auto& [stored, shown] : {std::pair{"2023/05/01", "23/05/01"}, {"23", "23"}, {"", ""}, {"abc", "c"}}) {
    EXPECT_EQ(shortened_date(stored), shown);
  }
  zu_temp_plan task;
  task.Recv_date = "2023/05/01";
  task.Actual_completed_date = "2023/05/09";
  task.If_e1 = true;
  zu_temp_plan open = task;
  prepare_for_listing(open, Listing::Open);
  EXPECT_EQ(open.Recv_date, "23/05/01");
  EXPECT_EQ(open.Actual_completed_date, "23/05/09");
  EXPECT_EQ(open.If_e1_str, "是");
  EXPECT_EQ(open.State, "");
  ASSERT_TRUE(open.Plan_data.has_value());

  zu_temp_plan finished = task;
  finished.If_e1 = false;
  prepare_for_listing(finished, Listing::Finished);
  EXPECT_EQ(finished.State, "未审核");
  EXPECT_EQ(finished.If_e1_str, "");
  finished.State = "已审核";
  finished.If_e1_str = "";
  zu_temp_plan open_again = finished;
  prepare_for_listing(open_again, Listing::Open);
  EXPECT_EQ(open_again.If_e1_str, "否");
  prepare_for_listing(finished, Listing::Finished);
  EXPECT_EQ(finished.State, "已审核");
}

TEST(TempworkTaskList, Row) {
  zu_temp_plan task;
  task.Recv_date = "23/05/01";
  task.Return_task = "1234";
  task.Head = "头";
  task.P_id = "P";
  task.P_name = "泵";
  task.P_serial = "S";
  task.Repairer = "amy";
  task.Repair_type = "退库";
  task.Work = "拆";
  task.Initial_analysis = "初";
  task.Repair_plan = "换";
  task.Actual_completed_date = "23/05/09";
  task.Material_status = "缺";
  task.Material_task = "77";
  task.Odd_num = "Z1";
  task.Work_h = "2";
  const std::vector<std::string> row = task_list_row(task, "http://t:3000");
  const std::vector<std::string> expected{
      "23/05/01", "http://t:3000/redmine/issues/1234", "头", "P", "泵", "S", "amy", "退库", "拆", "初", "换",
      "23/05/09", "", "缺", "http://t:3000/redmine/issues/77", "否", "Z1"};
  EXPECT_EQ(row, expected);
  EXPECT_EQ(task_list_headings().size(), 17u);
  EXPECT_EQ(task_list_headings()[15], "转入E1库");
  EXPECT_EQ(issue_link("", "5"), "/redmine/issues/5");
  EXPECT_EQ(issue_link("http://t", ""), "");
}

TEST(TempworkFees, LinesOfBothSheets) {
  zu_temp_plan task;
  task.ID = 9;
  task.Return_task = "R1";
  task.P_id = "P";
  task.P_serial = "S";
  task.Repair_plan = "换";
  task.Repairer = "amy";
  task.Head = "头";
  task.Work = "搬";
  task.Work_h = "2.5";
  task.Actual_completed_date = "2023/05/04";
  task.State = "已审核";
  plan_info l = line("bob", "1.5", 2, "x");
  l.ID = 3;
  l.Process_name = "清洗";
  l.Actual_finished_t = "2023/05/02";

  const exports::get_processes_resp_data returned = return_to_stock_line(task, l);
  EXPECT_EQ(returned.ID, 3);
  EXPECT_EQ(returned.Serial_id, 3);
  EXPECT_EQ(returned.Repair_id, "R1");
  EXPECT_EQ(returned.Rp, "换");
  EXPECT_EQ(returned.Produce_user, "bob");  // the person paid
  EXPECT_EQ(returned.P_actual_finished_t, "2023/05/02");
  EXPECT_EQ(returned.State, "x");
  EXPECT_EQ(returned.Work_h, "");
  EXPECT_EQ(exports::fee_text(exports::return_to_stock_fee_layout().fee(returned)), "75.00");

  const exports::get_processes_resp_data day = day_work_line(task);
  EXPECT_EQ(day.ID, 9);
  EXPECT_EQ(day.Repair_id, "R1");
  EXPECT_EQ(day.Produce_user, "amy");
  EXPECT_EQ(day.P_actual_finished_t, "2023/05/04");
  EXPECT_EQ(day.State, "已审核");
  EXPECT_EQ(day.Rp, "");
  EXPECT_EQ(day.Times, 0);
  EXPECT_EQ(exports::fee_text(exports::day_work_fee_layout().fee(day)), "62.50");
  EXPECT_EQ(exports::day_work_fee_layout().cells(day, "62.50"),
            (std::vector<std::string>{"头", "P", "S", "搬", "2.5", "62.50", "amy", "2023/05/04", "已审核"}));
}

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
  std::thread other([] { const TaskLock lock = lock_task(2); });
  other.join();
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    const TaskLock lock = lock_task(1);
    got = true;
  });
  moved = TaskLock();  // releases task 1
  waiter.join();
  EXPECT_TRUE(got.load());
}

}  // namespace
}  // namespace zu::tempwork
