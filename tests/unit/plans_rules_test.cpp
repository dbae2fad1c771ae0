// Rules over one plan: the overdue warning at fixed days, the derived fields
// of an edit, the approved form, the stored JSON form, and the plan locks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "plans/plan_locks.hpp"
#include "plans/plan_rules.hpp"
#include "plans/records.hpp"
#include "plans/warning.hpp"

namespace {

using namespace zu::plans;
namespace json = zu::json;

Day day(int year, int month, int d) { return day_from_civil({year, month, d}); }

// The positional fields are dispatch, quotation, a third date, completion due and completion done.
// No quotation warns after more than 5 working days since dispatch. A quotation without the third
// date warns after more than 15. Once due is set and done is empty, it warns with fewer than 3
// working days left. A date that does not read counts from year 1 or is treated as due.
TEST(WarnZuPlan, FollowsTheThreeDeadlines) {
  const Calendar empty;
  struct Case {
    const char* name;
    WarningDates dates;
    Day today;
    std::int32_t expected;
  } cases[] = {
      {"quotation: 5 working days since dispatch", {"2023-05-05"}, day(2023, 5, 12), 0},
      {"quotation: 6 working days", {"2023-05-05"}, day(2023, 5, 15), 1},
      {"quotation: dispatch after today", {"2023-06-01"}, day(2023, 5, 15), 0},
      {"quotation: no dispatch date counts from year 1", {""}, day(2023, 5, 15), 1},
      {"confirmation: 15 working days since quotation", {"", "2023-05-01"}, day(2023, 5, 22), 0},
      {"confirmation: 16 working days", {"", "2023-05-01"}, day(2023, 5, 23), 1},
      {"confirmation: unreadable quotation date", {"", "2023-5-1"}, day(2023, 5, 2), 1},
      {"completion: 3 working days left", {"", "2023-05-01", "x", "2023-05-11"}, day(2023, 5, 8), 0},
      {"completion: 2 left", {"", "2023-05-01", "x", "2023-05-10"}, day(2023, 5, 8), 1},
      {"completion: due today", {"", "2023-05-01", "x", "2023-05-08"}, day(2023, 5, 8), 1},
      {"completion: past", {"", "2023-05-01", "x", "2023-05-01"}, day(2023, 5, 8), 1},
      {"completion: 1 left over a weekend", {"", "2023-05-01", "x", "2023-05-15"}, day(2023, 5, 12), 1},
      {"completion: unreadable date", {"", "2023-05-01", "x", "soon"}, day(2023, 5, 8), 1},
      {"completion: done", {"", "2023-05-01", "x", "2023-05-08", "2023-05-09"}, day(2023, 5, 8), 0},
      {"nothing open", {"2000-01-01", "2023-05-01", "x"}, day(2023, 5, 8), 0},
      {"quotation warns before completion is looked at", {"2023-04-01", "", "", "2024-01-01"}, day(2023, 5, 8), 1},
  };
  // The empty calendar makes only Saturdays and Sundays days off.
  for (const Case& c : cases) EXPECT_EQ(warn_zu_plan(c.dates, empty, c.today), c.expected) << c.name;
}

TEST(WarnZuPlan, DeclaredDaysMoveTheDeadlines) {
  // Two days off after dispatch push the sixth working day a day further.
  const Calendar holidays({{20230510, 1}, {20230511, 1}, {20230513, 2}});
  const WarningDates dispatched{"2023-05-05"};
  EXPECT_EQ(warn_zu_plan(dispatched, holidays, day(2023, 5, 15)), 0);  // 8, 9, 12, 13, 15
  // On Tuesday 16 May the sixth working day is reached.
  EXPECT_EQ(warn_zu_plan(dispatched, holidays, day(2023, 5, 16)), 1);
}

TEST(WarnZuPlan, ReadsTheRecordsFields) {
  RepairPlan plan;
  plan.dispatch_date = "2023/05/05";
  // The record overload reads dispatch_date, quoted_on and repair_confirmed_on, and accepts '/'
  // separators.
  EXPECT_EQ(warn_zu_plan(plan, Calendar(), day(2023, 5, 15)), 1);
  plan.quoted_on = "2023/05/08";
  plan.repair_confirmed_on = "2023/05/09";
  EXPECT_EQ(warn_zu_plan(plan, Calendar(), day(2023, 5, 15)), 0);
}

// Only id, hours, times and worker are set. Every other PlanLine field stays at its default.
PlanLine line(std::int32_t id, const char* hours, std::int32_t times, const char* user = "") {
  PlanLine l;
  l.id = id;
  l.process_hours = hours;
  l.times = times;
  l.worker = user;
  return l;
}

TEST(DerivedFields, OverdueQuotationAndTotalWorkTime) {
  // "是" is returned only when the first date is after the second. Equal or earlier gives "否", and
  // an empty date gives empty text.
  EXPECT_EQ(overdue_of("2023/05/10", "2023/05/08"), "是");
  EXPECT_EQ(overdue_of("2023/05/08", "2023/05/10"), "否");
  EXPECT_EQ(overdue_of("2023/05/08", "2023/05/08"), "否");
  EXPECT_EQ(overdue_of("", "2023/05/08"), "");
  EXPECT_EQ(overdue_of("2023/05/08", ""), "");

  const Calendar empty;
  EXPECT_EQ(quotation_of("2023/05/05", "2023/05/08", empty), "1");
  EXPECT_EQ(quotation_of("2023/05/05", "2023/05/05", empty), "0");
  EXPECT_EQ(quotation_of("2023/05/08", "2023/05/05", empty), "0");
  EXPECT_EQ(quotation_of("2023/05/05", "", empty), "未报价");
  // quotation_of counts working days as text. From 8 May to 15 May with 10 May off, the days are
  // 9, 11, 12 and 15 May, giving "4".
  EXPECT_EQ(quotation_of("2023/05/08", "2023/05/15", Calendar({{20230510, 1}})), "4");

  EXPECT_EQ(total_work_time(std::nullopt), "0.00");
  EXPECT_EQ(total_work_time(std::vector<PlanLine>{}), "0.00");
  // The total is the sum of hours times times, with two decimals. 1.5*3 + 2*1 = 6.50.
  EXPECT_EQ(total_work_time(std::vector{line(1, "1.5", 3), line(2, "2", 1)}), "6.50");
  // Hours that do not read count as nothing: "abc" and "" add 0, and 0.125*2 = 0.25.
  EXPECT_EQ(total_work_time(std::vector{line(1, "abc", 3), line(2, "0.125", 2), line(3, "", 9)}), "0.25");
  // A sign is accepted but a trailing space is not. Only 1.5 - 0.5 = 1.00 fits the expected value.
  EXPECT_EQ(total_work_time(std::vector{line(1, "+1.5", 1), line(2, "-0.5", 1), line(3, "1 ", 1)}), "1.00");
}

TEST(DerivedFields, ParticipantsAreTheRepairerAndTheUsersOfTheLines) {
  RepairPlan plan;
  plan.repairer = "amy";
  // Matching is exact and case-sensitive, against the repairer and each line's worker. Here the
  // empty name matches neither.
  EXPECT_TRUE(is_participant(plan, "amy"));
  EXPECT_FALSE(is_participant(plan, "bob"));
  plan.lines = std::vector{line(1, "1", 1, "bob")};
  EXPECT_TRUE(is_participant(plan, "bob"));
  EXPECT_FALSE(is_participant(plan, "Bob"));
  EXPECT_FALSE(is_participant(plan, ""));
}

TEST(DerivedFields, ApprovalTakesTheSentLinesAndKeepsTheRestStored) {
  RepairPlan stored;
  stored.repair_id = "R1";
  stored.repairer = "amy";
  stored.quotation = "3";
  stored.warning = 1;
  stored.lines = std::vector{line(9, "9", 9)};
  RepairPlan sent;
  sent.repair_id = "other";
  sent.quotation = "other";
  sent.lines = std::vector{line(1, "1.5", 2, "bob"), line(2, "1", 1, "amy")};
  sent.lines->at(1).state = "";

  // Identity, quotation and warning come from stored. Lines come from sent. The state "已审核" is set
  // on the plan and on every line, and the total is recomputed: 1.5*2 + 1*1 = 4.00.
  const RepairPlan approved = approved_plan(stored, sent);
  EXPECT_EQ(approved.repair_id, "R1");
  EXPECT_EQ(approved.quotation, "3");
  EXPECT_EQ(approved.warning, 1);
  EXPECT_EQ(approved.state, "已审核");
  EXPECT_EQ(approved.total_work_time, "4.00");
  ASSERT_EQ(approved.lines->size(), 2u);
  EXPECT_EQ(approved.lines->at(0).worker, "bob");
  for (const PlanLine& l : *approved.lines) EXPECT_EQ(l.state, "已审核");

  // A sent plan with no lines gives an empty vector rather than nullopt, with total 0.00.
  const RepairPlan no_lines = approved_plan(stored, RepairPlan{});
  ASSERT_TRUE(no_lines.lines.has_value());
  EXPECT_TRUE(no_lines.lines->empty());
  EXPECT_EQ(no_lines.total_work_time, "0.00");
}

TEST(PlanRecord, StoredFormHasEveryKeyInOrderAndNullLines) {
  RepairPlan plan;
  plan.dispatch_date = "2023/05/05";
  plan.location = "现场维保";
  const std::string text = json::encode(plan);
  // rfind with position 0 is a starts-with test. The encoded form writes every key, defaults
  // included, in a fixed order with these exact spellings.
  EXPECT_EQ(text.rfind("{\"id\":0,\"recv_date\":\"\",\"dispath_date\":\"2023/05/05\",", 0), 0u) << text;
  EXPECT_NE(text.find("\"Location\":\"现场维保\""), std::string::npos);
  EXPECT_NE(text.find("\"if_warn\":0,\"total_work_time\":\"\",\"total_cost\":\"\",\"plan_data\":null,"
                      "\"station\":\"\",\"state\":\"\"}"),
            std::string::npos)
      << text;

  plan.lines = std::vector{line(3, "1.5", 2, "bob")};
  RepairPlan read_back;
  ASSERT_TRUE(json::decode_into(json::encode(plan), read_back));
  // Decoding and re-encoding must reproduce the same text, lines included.
  EXPECT_EQ(json::encode(read_back), json::encode(plan));
  EXPECT_NE(json::encode(plan).find("\"plan_data\":[{\"id\":3,\"produce_plan\":\"\",\"produce_plan_use_t\":"
                                    "\"1.5\",\"produce_user\":\"bob\",\"p_actual_finished_t\":\"\","
                                    "\"state\":\"\",\"times\":2}]"),
            std::string::npos);

  // Unknown keys are ignored; a value of the wrong kind is reported.
  RepairPlan partial;
  // A string where if_warn expects a number makes decode_into return false, yet repair_id has
  // already been filled.
  EXPECT_FALSE(json::decode_into(R"({"repair_id":"R9","if_warn":"1","extra":1})", partial));
  EXPECT_EQ(partial.repair_id, "R9");
  EXPECT_FALSE(json::decode_into("not json", partial));
}

TEST(PlanLocks, HoldersOfOneKeyTakeTurnsAndOtherKeysDontWait) {
  // The four threads each take plan 7 and then their own key plus "R-shared", which is listed
  // twice. inside would reach 2 if two holders ever overlapped. The plain int must end at 4 *
  // 2000.
  int shared_total = 0;  // changed only under the locks
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      const std::string own_key = std::to_string(t);
      for (int i = 0; i < 2000; ++i) {
        const PlanIdLock plan = lock_plan(7);
        const RepairOrderLock orders = lock_repair_orders({own_key, "R-shared", "R-shared"});
        if (inside.fetch_add(1) != 0) ++overlaps;
        ++shared_total;
        inside.fetch_sub(1);
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(shared_total, 8000);

  // Keys are released when the holder ends: taking them again doesn't wait.
  const RepairOrderLock again = lock_repair_orders({"R-shared"});
  const PlanIdLock plan = lock_plan(7);
  const PlanIdLock other = lock_plan(8);
  RepairOrderLock moved = lock_repair_orders({"R0"});
  // A lock can be moved into a new holder. All locks taken here are released when the test's scope
  // ends.
  RepairOrderLock target = std::move(moved);
}

TEST(PlanLocks, RepairOrderSetsOverlappingInAnyOrderDoNotDeadlock) {
  std::vector<std::thread> workers;
  std::atomic<int> done{0};
  for (int t = 0; t < 4; ++t) {
    // Odd threads ask for A then B, even threads B then A. All four finishing 2000 rounds shows
    // the two orders do not deadlock.
    workers.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        const PlanIdLock plan = lock_plan(100 + t);  // a plan key of its own first
        const RepairOrderLock orders = t % 2 ? lock_repair_orders({"A", "B"}) : lock_repair_orders({"B", "A"});
      }
      ++done;
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(done.load(), 4);
}

}  // namespace
