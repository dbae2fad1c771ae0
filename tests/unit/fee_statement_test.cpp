/*
 * Tests the fee arithmetic and the fee statement sheets. Per-line fees are times × hours × 25 for
 * processes and hours × 25 for day work, shown with two decimals, and FeeTotals sums the unrounded
 * fees per person. FeeSheetWriter is checked end to end: two sheets are written into one Workbook
 * and read back with openpyxl through a Python script, and that test skips when the interpreter is
 * absent.
 */
#include "exports/fee_statement.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zu::exports {
namespace {

namespace fs = std::filesystem;

TEST(FeeArithmetic, TimesHoursRateAsTheFeeColumnShowsIt) {
  struct Case {
    std::int32_t times;
    std::string_view hours;
    std::string_view shown;
  };
  // The whole hours string must parse as a number: trailing units, a leading space, letters or an
  // empty string give 0.00, while a sign or exponent is accepted. Rounding shows in 0.001 × 25 =
  // 0.025, written as 0.03, and 7 × 0.33 × 25 = 57.75.
  const Case cases[] = {
      {2, "1.5", "75.00"}, {1, "0.5", "12.50"},  {3, "", "0.00"},      {3, "abc", "0.00"},
      {1, "1.5h", "0.00"}, {2, " 1.5", "0.00"},  {0, "8", "0.00"},     {-1, "2", "-50.00"},
      {1, "+2", "50.00"},  {1, "1e1", "250.00"}, {1, "0.001", "0.03"}, {7, "0.33", "57.75"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fee_text(process_fee(c.times, c.hours)), c.shown) << c.times << " x [" << c.hours << "]";
  }
  EXPECT_EQ(fee_text(day_work_fee("2.5")), "62.50");
  EXPECT_EQ(fee_text(day_work_fee("two")), "0.00");
}

TEST(FeeArithmetic, MultipliesInTheOrderTimesHoursRate) {
  // The product is rounded after each step, so the order shows in the last bits.
  const double hours = 0.1;
  // Exact equality, not a tolerance, so multiplying in another order can change the last bits and
  // fail the test.
  EXPECT_EQ(process_fee(3, "0.1"), (3.0 * hours) * 25.0);
}

TEST(FeeArithmetic, NonFiniteFeesReadAsTheClientsKnowThem) {
  // 2 × 1e308 overflows a double to infinity, which fee_text writes with an explicit sign.
  EXPECT_EQ(fee_text(process_fee(2, "1e308")), "+Inf");
  EXPECT_EQ(fee_text(process_fee(-2, "1e308")), "-Inf");
}

TEST(FeeTotals, SumsUnroundedFeesPerPersonInOrderOfFirstAppearance) {
  FeeTotals totals;
  // 0.004 shows as 0.00 on each line, but three of them make 0.01.
  for (int i = 0; i < 3; ++i) totals.add("甲", process_fee(1, "0.00016"));
  // An empty name counts as a person of its own.
  totals.add("", 25);
  totals.add("乙", 25);
  totals.add("甲", 37.5);
  totals.add("甲 ", 1);  // another person: names are compared byte for byte
  EXPECT_EQ(fee_text(process_fee(1, "0.00016")), "0.00");
  ASSERT_EQ(totals.persons().size(), 4u);
  EXPECT_EQ(totals.persons()[0].first, "甲");
  EXPECT_EQ(fee_text(totals.persons()[0].second), "37.51");
  EXPECT_EQ(totals.persons()[1].first, "");
  EXPECT_EQ(totals.persons()[2].first, "乙");
  EXPECT_EQ(totals.persons()[3].first, "甲 ");
}

// ---- the sheet, read back by an independent reader ----

bool python_available() { return ::access("/usr/bin/python3", X_OK) == 0; }

// Prints '#' and the title for each sheet, then each row with cells joined by '|' and trailing
// empty cells stripped, so an empty row prints as an empty line. Python errors are merged into the
// output, and a failed popen gives an empty string.
std::string run_reader(const fs::path& dir, const fs::path& workbook) {
  const fs::path script = dir / "dump.py";
  std::ofstream(script)
      << "import sys, openpyxl\n"
         "wb = openpyxl.load_workbook(sys.argv[1])\n"
         "for ws in wb.worksheets:\n"
         "    print('#' + ws.title)\n"
         "    for row in ws.iter_rows(min_row=1, max_row=ws.max_row):\n"
         "        print('|'.join('' if c.value is None else str(c.value) for c in row).rstrip('|'))\n";
  const std::string command = "/usr/bin/python3 '" + script.string() + "' '" + workbook.string() + "' 2>&1";
  std::string output;
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    ::pclose(pipe);
  }
  return output;
}

// Only order, person, hours and times vary; the other columns are fixed so the expected text stays
// short.
FeeLine process_line(std::string order, std::string person, std::string hours, std::int32_t times) {
  FeeLine line;
  line.repair_id = std::move(order);
  line.product_id = "P1";
  line.serial_number = "S1";
  line.repair_plan = "换件";
  line.process_name = "拆机";
  line.process_hours = std::move(hours);
  line.times = times;
  line.worker = std::move(person);
  line.finished_on = "2024-05-06";
  line.state = "已审核";
  return line;
}

TEST(FeeSheetWriter, HeadingLinesThreeEmptyRowsAndTotalsOnEachSheet) {
  if (!python_available()) GTEST_SKIP() << "no python3";
  char pattern[] = "/tmp/zu-fees-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const fs::path path = dir / "fees.xlsx";
  {
    Workbook workbook(path);
    Sheet& first = workbook.add_sheet("sheet1");
    Sheet& second = workbook.add_sheet("sheet2");
    // Two writers on two sheets of one workbook each keep their own rows and totals, so
    // interleaving their lines does not mix them.
    FeeSheetWriter processes(workbook, first, process_fee_layout());
    FeeSheetWriter days(workbook, second, day_work_fee_layout());
    processes.add_line(process_line("R1", "甲", "1.5", 1));
    FeeLine day;
    day.head = "负责人甲";
    day.product_id = "P2";
    day.work = "盘点";
    day.work_hours = "2.5";
    day.worker = "乙";
    day.finished_on = "2024-05-07";
    days.add_line(day);  // the sheets fill side by side
    processes.add_line(process_line("R1", "乙", "x", 3));
    processes.add_line(process_line("R2", "甲", "0.5", 1));
    // finish appends three empty rows, the totals heading and one total per person in order of
    // first appearance; both writers finish before close.
    processes.finish();
    days.finish();
    std::string error;
    ASSERT_TRUE(workbook.close(error)) << error;
  }
  // Fees read back as "37.50", not 37.5, so the fee cells hold text. 甲 totals 37.50 + 12.50 =
  // 50.00. The day line's unset serial number leaves an empty cell, and its unset state drops off
  // the end of the line.
  EXPECT_EQ(run_reader(dir, path),
            "#sheet1\n"
            "维修单号|产品编号|序列号|维修方案|工序|工时|次数|工时费|维保人员|完成日期|审核状态\n"
            "R1|P1|S1|换件|拆机|1.5|1|37.50|甲|2024-05-06|已审核\n"
            "R1|P1|S1|换件|拆机|x|3|0.00|乙|2024-05-06|已审核\n"
            "R2|P1|S1|换件|拆机|0.5|1|12.50|甲|2024-05-06|已审核\n"
            "\n\n\n"
            "维修人员|工时费\n"
            "甲|50.00\n"
            "乙|0.00\n"
            "#sheet2\n"
            "负责人|产品编号|序列号|天工内容|天工工时|工费|维保人员|完成日期|审核状态\n"
            "负责人甲|P2||盘点|2.5|62.50|乙|2024-05-07\n"
            "\n\n\n"
            "维修人员|工时费\n"
            "乙|62.50\n");
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

TEST(FeeSheetWriter, ReturnToStockSheetDiffersOnlyInItsFirstHeading) {
  // A copy of the process layout with only the first heading changed, compared whole so any other
  // difference fails.
  std::vector<std::string> expected = process_fee_layout().headings;
  expected[0] = "退货任务";
  EXPECT_EQ(return_to_stock_fee_layout().headings, expected);
}

}  // namespace
}  // namespace zu::exports
