/*
 * Computes labour fees and writes fee sheets into a workbook. Each FeeSheetLayout pairs its
 * headings with a fee function and a cell builder. FeeSheetWriter writes the headings when it is
 * built, then one row per line through add_line, while FeeTotals adds up each worker's unrounded
 * fee. finish then appends the per-person summary. The layouts are function-local statics, built
 * once on first use and shared by reference.
 */
#include "exports/fee_statement.hpp"

#include <cmath>
#include <cstdio>

#include "plans/plan_rules.hpp"

namespace zu::exports {

namespace {

std::vector<std::string> process_line_cells(const FeeLine& line, const std::string& fee) {
  return {line.repair_id,
          line.product_id,
          line.serial_number,
          line.repair_plan,
          line.process_name,
          line.process_hours,
          std::to_string(line.times),
          fee,
          line.worker,
          line.finished_on,
          line.state};
}

std::vector<std::string> day_work_cells(const FeeLine& line, const std::string& fee) {
  return {line.head, line.product_id, line.serial_number, line.work, line.work_hours,
          fee,       line.worker,     line.finished_on,   line.state};
}

double process_line_fee(const FeeLine& line) { return process_fee(line.times, line.process_hours); }

double day_work_line_fee(const FeeLine& line) { return day_work_fee(line.work_hours); }

std::vector<std::string> process_headings(std::string first) {
  return {std::move(first), "产品编号", "序列号",   "维修方案", "工序",    "工时",
          "次数",           "工时费",   "维保人员", "完成日期", "审核状态"};
}

}  // namespace

double process_fee(std::int32_t times, std::string_view hours) {
  // Example: times 3 and hours "1.5" give 3 × 1.5 × 25 = 112.5, which fee_text writes as "112.50".
  return static_cast<double>(times) * plans::hours_of(hours) * kHourlyRate;
}

double day_work_fee(std::string_view hours) { return plans::hours_of(hours) * kHourlyRate; }

std::string fee_text(double fee) {
  // The texts the clients have always seen for values that are not finite.
  if (std::isnan(fee)) return "NaN";
  if (std::isinf(fee)) return fee > 0 ? "+Inf" : "-Inf";
  // The buffer is large enough for "%.2f" of any finite double, whose integer part can run to over
  // 300 digits.
  char text[400];
  std::snprintf(text, sizeof text, "%.2f", fee);
  return text;
}

void FeeTotals::add(const std::string& person, double fee) {
  // try_emplace stores the next index only for a new person, so a repeated name reuses its first
  // position. Adding A, B, A gives the list A, B, with A's two fees summed.
  const auto [found, added] = position_.try_emplace(person, totals_.size());
  if (added) totals_.emplace_back(person, 0.0);
  totals_[found->second].second += fee;
}

const FeeSheetLayout& process_fee_layout() {
  static const FeeSheetLayout layout{process_headings("维修单号"), process_line_fee, process_line_cells};
  return layout;
}

const FeeSheetLayout& return_to_stock_fee_layout() {
  static const FeeSheetLayout layout{process_headings("退货任务"), process_line_fee, process_line_cells};
  return layout;
}

const FeeSheetLayout& day_work_fee_layout() {
  static const FeeSheetLayout layout{
      {"负责人", "产品编号", "序列号", "天工内容", "天工工时", "工费", "维保人员", "完成日期", "审核状态"},
      day_work_line_fee,
      day_work_cells};
  return layout;
}

FeeSheetWriter::FeeSheetWriter(Workbook& workbook, Sheet& sheet, const FeeSheetLayout& layout)
    : workbook_(workbook), sheet_(sheet), layout_(layout) {
  workbook_.append_row(sheet_, layout_.headings);
}

void FeeSheetWriter::add_line(const FeeLine& line) {
  const double fee = layout_.fee(line);
  workbook_.append_row(sheet_, layout_.cells(line, fee_text(fee)));
  totals_.add(line.worker, fee);
}

void FeeSheetWriter::finish() {
  // An empty span writes a row with no cells, but the sheet's row still advances.
  for (int i = 0; i < 3; ++i) workbook_.append_row(sheet_, std::span<const std::string>{});
  workbook_.append_row(sheet_, {"维修人员", "工时费"});
  for (const auto& [person, total] : totals_.persons()) {
    workbook_.append_row(sheet_, {person, fee_text(total)});
  }
}

}  // namespace zu::exports
