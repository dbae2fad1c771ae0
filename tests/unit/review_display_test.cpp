/*
 * Checks the display rules of the repair plan review pages using hand-built plans and requests.
 * The rules cover how stored dates are shortened and how the overdue mark is derived from the
 * shortened dates. They also cover how to_display_form rewrites one plan in place, how a result
 * page is regrouped or sorted, and which column a sort label picks. The filter tests read only
 * joined() and params(), so the condition text and bound values are compared as built, with no
 * database opened.
 */
#include "review/display.hpp"
#include "review/filters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace zu::review {
namespace {

// short_date drops the first two bytes only when the text is longer than two: "2024-05-06" becomes
// "24-05-06" and "abc" becomes "c", while "20", "2" and "" come back unchanged. Separators and any
// time part are kept.
TEST(ReviewDisplay, DatesLoseTheirFirstTwoBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"2024-05-06", "24-05-06"},
      {"2024/05/06 10:00:00", "24/05/06 10:00:00"},
      {"abc", "c"},
      {"20", "20"},
      {"2", "2"},
      {"", ""},
  };
  for (const auto& [stored, shown] : cases) EXPECT_EQ(short_date(stored), shown) << stored;
}

// short_ccd keeps at most eight bytes starting at the third and turns '-' into '/': "2024-05-06
// 00:00:00" gives "24-05-06" and then "24/05/06", so the time is cut off. Shorter values keep what
// lies past their first two bytes, and values of two bytes or fewer are unchanged.
TEST(ReviewDisplay, CommittedDateShowsBytesThreeToTenWithSlashes) {
  const std::pair<std::string, std::string> cases[] = {
      {"2024-05-06", "24/05/06"},
      {"2024-05-06 00:00:00", "24/05/06"},
      {"2024/05/06", "24/05/06"},
      {"2024-05-0", "24/05/0"},  // 9 bytes: up to its end
      {"2024-5-6", "24/5/6"},
      {"abc", "c"},  // 3 bytes
      {"20", "20"},
      {"", ""},
  };
  for (const auto& [stored, shown] : cases) EXPECT_EQ(short_ccd(stored), shown) << stored;
}

// listed_overdue gives "是" only when the actual date is later than the committed one and "否" when
// it is equal or earlier. It gives an empty mark when either date is empty. '-' and '/' compare as
// the same separator, so "24-05-07" is later than "24/05/06".
TEST(ReviewDisplay, OverdueComparesTheShortenedDates) {
  struct Case {
    std::string acd, ccd, overdue;
  };
  const Case cases[] = {
      {"24/05/07", "24/05/06", "是"}, {"24/05/06", "24/05/06", "否"}, {"24/05/05", "24/05/06", "否"},
      {"24-05-07", "24/05/06", "是"},  // the separators count alike
      {"24-05-05", "24/05/06", "否"}, {"", "24/05/06", ""},           {"24/05/07", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(listed_overdue(c.acd, c.ccd), c.overdue) << c.acd << " " << c.ccd;
}

// to_display_form shortens every date field except repair_cycle. The committed date loses its time
// and gets slashes, while most other dates keep their separators. The overdue mark is then
// recomputed from the shortened dates, 24/05/07 against 24/05/06, replacing the stored "否" with
// "是". Absent lines become a present empty list, which JSON encodes as "plan_data":[].
TEST(ReviewDisplay, DisplayFormOfOnePlan) {
  plans::RepairPlan plan;
  plan.received_on = "2024-05-01";
  plan.dispatch_date = "2024-05-02";
  plan.quoted_on = "2024-05-03";
  plan.repair_confirmed_on = "2024-05-04";
  plan.committed_completion_date = "2024-05-06 00:00:00";
  plan.actual_completion_date = "2024/05/07";
  plan.material_committed_date = "2024-05-08";
  plan.issued_on = "2024-05-09";
  plan.repair_cycle = "2024-05-10";  // not shortened
  plan.overdue = "否";
  to_display_form(plan);
  EXPECT_EQ(plan.received_on, "24-05-01");
  EXPECT_EQ(plan.dispatch_date, "24-05-02");
  EXPECT_EQ(plan.quoted_on, "24-05-03");
  EXPECT_EQ(plan.repair_confirmed_on, "24-05-04");
  EXPECT_EQ(plan.committed_completion_date, "24/05/06");
  EXPECT_EQ(plan.actual_completion_date, "24/05/07");
  EXPECT_EQ(plan.material_committed_date, "24-05-08");
  EXPECT_EQ(plan.issued_on, "24-05-09");
  EXPECT_EQ(plan.repair_cycle, "2024-05-10");
  EXPECT_EQ(plan.overdue, "是");
  ASSERT_TRUE(plan.lines.has_value());
  EXPECT_TRUE(plan.lines->empty());
  EXPECT_NE(json::encode(plan).find("\"plan_data\":[]"), std::string::npos);
}

plans::RepairPlan planned(std::string repairer, std::string ccd, std::int32_t id) {
  plans::RepairPlan plan;
  plan.id = id;
  plan.repairer = std::move(repairer);
  plan.committed_completion_date = std::move(ccd);
  return plan;
}

std::vector<std::int32_t> ids(const std::vector<plans::RepairPlan>& page) {
  std::vector<std::int32_t> out;
  for (const auto& plan : page) out.push_back(plan.id);
  return out;
}

// The two A runs are not merged: plan 4 stays after B even though its date, 24/06/01, is the
// latest of all. Within the first run 24/05/09 sorts before 24/05/01, giving 2, 1. In the second
// case each run holds one plan, so plan 2 stays last despite its later date.
TEST(ReviewDisplay, FinishedPageRegroupsIntoRunsOfOneRepairer) {
  // A, A, B, A: three runs; the runs keep their order, each sorted by ccd descending.
  const std::vector<plans::RepairPlan> page = {planned("A", "24/05/01", 1), planned("A", "24/05/09", 2),
                                               planned("B", "24/05/05", 3), planned("A", "24/06/01", 4)};
  EXPECT_EQ(ids(regroup_by_repairer(page)), (std::vector<std::int32_t>{2, 1, 3, 4}));
  // Byte equality: "A " is another person.
  const std::vector<plans::RepairPlan> spaced = {planned("A", "24/05/01", 1), planned("A ", "24/05/09", 2)};
  EXPECT_EQ(ids(regroup_by_repairer(spaced)), (std::vector<std::int32_t>{1, 2}));
  EXPECT_TRUE(regroup_by_repairer({}).empty());
}

// An empty actual date sorts after every dated plan: 24/06/01 comes first, then 24/05/01, then the
// plan with no date.
TEST(ReviewDisplay, ApprovedPageByActualDateDescending) {
  std::vector<plans::RepairPlan> page(3);
  page[0].id = 1, page[0].actual_completion_date = "24/05/01";
  page[1].id = 2, page[1].actual_completion_date = "";
  page[2].id = 3, page[2].actual_completion_date = "24/06/01";
  sort_by_acd_descending(page);
  EXPECT_EQ(ids(page), (std::vector<std::int32_t>{3, 1, 2}));
}

// sort_column needs the label byte for byte. A trailing space, an English name or an empty label
// falls back to [ID].
TEST(ReviewDisplay, SortLabels) {
  const std::pair<std::string, std::string> cases[] = {
      {"客户名称", "[customer]"}, {"负责人", "[regional_head]"}, {"维修人员", "[repairer]"}, {"维修状态", "[rs]"},
      {"承诺完成日期", "[ccd]"},  {"承诺完成日期 ", "[ID]"},     {"customer", "[ID]"},       {"", "[ID]"},
  };
  for (const auto& [label, column] : cases) EXPECT_EQ(sort_column(label), column) << label;
}

// ---- the location rules of the filters ----

std::string location_params(const db::Filter& filter) {
  // Keeps only the text parameters that contain "维保", which in these cases are the location
  // patterns. Each is followed by ';', so all bound locations of a filter show as one string.
  std::string out;
  for (const db::Param& param : filter.params()) {
    if (const auto* text = std::get_if<std::string>(&param); text && text->find("维保") != std::string::npos) {
      out += *text + ";";
    }
  }
  return out;
}

// Role 1 filters by the requested location in all three filters and, with none requested, binds no
// location. Role 3 may choose the location for the listing, but both workbooks use the operator's
// own. Roles 2 and 0 always get the operator's location. An operator row that was not found gives
// the "1 = 0" condition in every filter, which matches no row.
TEST(ReviewFilters, LocationRuleByRoleListingAndWorkbooks) {
  struct Case {
    bool found;
    std::int32_t role;
    std::string requested;
    std::string listing;  // bound location pattern, "none" for the no-row condition
    std::string workbook;
  };
  const Case cases[] = {
      {true, 1, "现场维保", "%现场维保%;", "%现场维保%;"},
      {true, 1, "", "", ""},
      {true, 3, "现场维保", "%现场维保%;", "%澄屿维保%;"},
      {true, 3, "", "", "%澄屿维保%;"},
      {true, 2, "现场维保", "%澄屿维保%;", "%澄屿维保%;"},
      {true, 0, "现场维保", "%澄屿维保%;", "%澄屿维保%;"},
      {false, 0, "现场维保", "none", "none"},
  };
  for (const Case& c : cases) {
    PlanListRequest request;
    request.location = c.requested;
    const OperatorRow op{c.found, c.role, c.found ? "澄屿维保" : ""};
    const db::Filter listing = plan_listing_filter(db::Dialect::Sqlite, request, op);
    const db::Filter workbook = plan_workbook_filter(db::Dialect::Sqlite, request, op);
    const db::Filter lines = line_workbook_filter(db::Dialect::Sqlite, request, op);
    auto shown = [](const db::Filter& f) {
      return f.joined().find("1 = 0") != std::string::npos ? std::string("none") : location_params(f);
    };
    EXPECT_EQ(shown(listing), c.listing) << "role " << c.role;
    EXPECT_EQ(shown(workbook), c.workbook) << "role " << c.role;
    EXPECT_EQ(shown(lines), c.workbook) << "role " << c.role;
  }
}

// The listing ends with the station condition and has no date bounds, while the workbook has the
// actual-date bounds in its place. The id "1" and the repairer "甲" have no letter case and take
// LIKE, while "R'1" and "P" take ILIKE. The quote in "R'1" never enters the condition text,
// because it is bound as "%R'1%".
TEST(ReviewFilters, ConditionsInTheirOrderWithBoundValues) {
  PlanListRequest request;
  request.id = "1";
  request.order_number = "R'1";
  request.repairer = "甲";
  request.station = "S";
  request.from_date = "2024/01/01";
  request.to_date = "2024/12/31";
  request.product_id = "P";
  const OperatorRow admin{true, 1, "澄屿维保"};
  EXPECT_EQ(plan_listing_filter(db::Dialect::Sqlite, request, admin).joined(),
            "CAST([ID] AS TEXT) LIKE ? AND [repair_id] ILIKE ? AND [if_repair] <> '不维修' AND [rs] <> '维修完成' "
            "AND [repairer] LIKE ? AND [p_id] ILIKE ? AND [station] ILIKE ?");
  EXPECT_EQ(plan_workbook_filter(db::Dialect::Sqlite, request, admin).joined(),
            "CAST([ID] AS TEXT) LIKE ? AND [repair_id] ILIKE ? AND [if_repair] <> '不维修' AND [rs] <> '维修完成' "
            "AND [repairer] LIKE ? AND [p_id] ILIKE ? AND [acd] >= ? AND [acd] <= ?");
  EXPECT_EQ(fee_workbook_filter(request).joined(),
            "[state] = '已审核' AND [repair_id] ILIKE ? AND [produce_user] LIKE ? AND [p_id] ILIKE ? "
            "AND [acd] >= ? AND [acd] <= ? AND [location] LIKE ?");
  // With done set, the process listing requires the approved state and has no product condition.
  // Without it, the product condition is present and a NULL state also counts as not approved.
  request.done = true;
  EXPECT_EQ(process_listing_filter(db::Dialect::Sqlite, request).joined(),
            "CAST([ID] AS TEXT) LIKE ? AND [repair_id] ILIKE ? AND [state] = '已审核' AND ([if_repair] = '不维修' OR "
            "[rs] = '维修完成') AND [repairer] LIKE ? AND [location] LIKE ? AND [station] ILIKE ?");
  request.done = false;
  EXPECT_EQ(process_listing_filter(db::Dialect::Sqlite, request).joined(),
            "CAST([ID] AS TEXT) LIKE ? AND [repair_id] ILIKE ? AND ([state] <> '已审核' OR [state] IS NULL) AND "
            "([if_repair] = '不维修' OR [rs] = '维修完成') AND [repairer] LIKE ? AND [p_id] ILIKE ? AND "
            "[location] LIKE ? AND [station] ILIKE ?");
  // The fee workbook has no id condition, so its six parameters are repair id, repairer, product,
  // both date bounds and location. The patterns are wrapped in '%', but the date bound at index 3
  // is passed as written. Its location is bound even though the request names none.
  const db::Params params = fee_workbook_filter(request).params();
  ASSERT_EQ(params.size(), 6u);
  EXPECT_EQ(std::get<std::string>(params[0]), "%R'1%");
  EXPECT_EQ(std::get<std::string>(params[3]), "2024/01/01");
  EXPECT_EQ(std::get<std::string>(params[5]), "%澄屿维保%");
}

}  // namespace
}  // namespace zu::review
