#pragma once
// Labour fee sheets: the flattened process line, the fee arithmetic and the
// writer of one fee sheet (heading row, one row per line with its fee, three
// empty rows, then the total fee of every person). The process fee workbook
// writes one such sheet, the temporary work fee statement two.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "exports/workbook.hpp"

namespace zu::exports {

// One process line with the identifying fields of its order (or task).
struct FeeLine {
  std::int32_t id = 0;
  std::string repair_id;
  std::string product_id;
  std::string serial_number;
  std::string repair_plan;
  std::int32_t serial_id = 0;
  std::string process_name;
  std::string process_hours;  // hours per execution, decimal text
  std::string worker;         // the person the fee is paid to
  std::string finished_on;
  std::string state;
  std::int32_t times = 0;
  std::string work;        // day work only
  std::string work_hours;  // day work only: hours, decimal text
  std::string head;        // day work only
  static constexpr auto json_fields() {
    return std::tuple{json::field("id", &FeeLine::id),
                      json::field("repair_id", &FeeLine::repair_id),
                      json::field("p_id", &FeeLine::product_id),
                      json::field("p_serial", &FeeLine::serial_number),
                      json::field("rp", &FeeLine::repair_plan),
                      json::field("serial_id", &FeeLine::serial_id),
                      json::field("produce_plan", &FeeLine::process_name),
                      json::field("produce_plan_use_t", &FeeLine::process_hours),
                      json::field("produce_user", &FeeLine::worker),
                      json::field("p_actual_finished_t", &FeeLine::finished_on),
                      json::field("state", &FeeLine::state),
                      json::field("times", &FeeLine::times),
                      json::field("work", &FeeLine::work),
                      json::field("work_h", &FeeLine::work_hours),
                      json::field("head", &FeeLine::head)};
  }
};

// Labour is paid at this fixed rate per hour.
inline constexpr double kHourlyRate = 25;

// times × hours × 25, in that order, in double precision; hours is the
// decimal text read as a number (text that is not a number counts as 0,
// the same reading as a plan's total work time).
double process_fee(std::int32_t times, std::string_view hours);
// hours × 25 (a day-work task is paid once).
double day_work_fee(std::string_view hours);

// "%.2f" of a fee; values that are not finite read "NaN", "+Inf", "-Inf".
std::string fee_text(double fee);

// The unrounded fee sums per person (names compared byte for byte, an empty
// name is a person of its own), in the order each person first appeared.
class FeeTotals {
 public:
  void add(const std::string& person, double fee);
  const std::vector<std::pair<std::string, double>>& persons() const { return totals_; }

 private:
  std::unordered_map<std::string, std::size_t> position_;
  std::vector<std::pair<std::string, double>> totals_;
};

// The columns of one fee sheet. The person of a line is its Produce_user.
struct FeeSheetLayout {
  std::vector<std::string> headings;
  double (*fee)(const FeeLine& line);
  // The cells of one line's row, given its fee as written ("%.2f").
  std::vector<std::string> (*cells)(const FeeLine& line, const std::string& fee);
};

// The process lines of repair orders: "维修单号", "产品编号", "序列号",
// "维修方案", "工序", "工时", "次数", "工时费", "维保人员", "完成日期", "审核状态".
const FeeSheetLayout& process_fee_layout();
// The same columns for the process lines of return-to-stock tasks, whose
// first heading is "退货任务".
const FeeSheetLayout& return_to_stock_fee_layout();
// Day-work tasks: "负责人", "产品编号", "序列号", "天工内容", "天工工时",
// "工费" (Work_h × 25), "维保人员", "完成日期", "审核状态".
const FeeSheetLayout& day_work_fee_layout();

// Writes one fee sheet top to bottom as the lines arrive, so a sheet of any
// length holds only the per-person totals in memory.
class FeeSheetWriter {
 public:
  // Writes the heading row.
  FeeSheetWriter(Workbook& workbook, Sheet& sheet, const FeeSheetLayout& layout);

  // One row with the line's fee; the unrounded fee joins its person's total.
  void add_line(const FeeLine& line);

  // Three empty rows, a row "维修人员", "工时费", then one row per person
  // with the total ("%.2f"). Call once, after the last line.
  void finish();

 private:
  Workbook& workbook_;
  Sheet& sheet_;
  const FeeSheetLayout& layout_;
  FeeTotals totals_;
};

}  // namespace zu::exports
