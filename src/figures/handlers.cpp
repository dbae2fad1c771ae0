/*
 * Serves the maintenance figures two ways: get_kpi turns the gathered figures into a JSON reply of
 * month rows, open-plan rows and temporary-work rows, and export_kpi writes them into a workbook.
 * Both read the request's month range first, then gather the figures, and stop at the first
 * failure of either step. The export writes a heading row and then blocks of month rows on sheet1:
 * one for all locations, then one per location. The row span of each block is remembered, and the
 * four charts on sheet2 reach back to sheet1 through formula references built from those spans.
 */
#include "figures/handlers.hpp"

#include <string>
#include <vector>

#include "base/log.hpp"
#include "exports/workbook_export.hpp"
#include "figures/gathering.hpp"

namespace zu::figures {

namespace {

// Each log name is also passed to the range read and to the gathering, so their failures are
// logged under the handler's name.
constexpr handler::HandlerSpec kGetKpi{.log_name = "get_kpi"};
constexpr handler::HandlerSpec kExportKpi{.log_name = "export_kpi"};

// An absent value stays absent, so a month whose cell yields no rate or lead time is null in the
// JSON and blank in the workbook, not 0.
std::optional<double> rounded(std::optional<double> value) {
  if (!value) return std::nullopt;
  return two_decimals(*value);
}

// ---- get_kpi -------------------------------------------------------------------------

KpiMonthRow month_row(Month month, const std::string& location, const MonthCell& cell) {
  KpiMonthRow row;
  row.month = month_text(month);
  row.location = location;
  row.received = cell.received;
  row.completed = cell.completed;
  row.on_time = cell.on_time;
  row.on_time_rate = rounded(cell.on_time_rate());
  row.lead_days_mean = rounded(cell.lead.mean());
  row.lead_days_p50 = rounded(cell.lead.median());
  row.lead_days_p90 = rounded(cell.lead.p90());
  row.backlog_end = cell.backlog_end;
  // The four undated counts are picked out of the cell's array by their index constants, in the
  // order UndatedCounts declares its fields.
  row.undated = UndatedCounts{cell.undated[kNoReceipt], cell.undated[kBadCompletion], cell.undated[kNoCommitment],
                              cell.undated[kCompletedBeforeReceipt]};
  return row;
}

// {"0":12,"2":3}: the open plans by warning flag.
json::Raw flag_counts(const OpenCell& cell) {
  // The JSON is built by hand because its keys are the flag numbers turned into strings. A comma
  // goes before every pair except the first, which is the case where the text holds only the
  // opening brace.
  std::string text = "{";
  for (const auto& [flag, count] : cell.by_flag) {
    if (text.size() > 1) text += ',';
    json::append_string(text, std::to_string(flag));
    text += ':';
    json::append_number(text, count);
  }
  text += '}';
  return json::Raw{std::move(text)};
}

// Expects gather_figures to have succeeded, since plans and temp_work are dereferenced unchecked.
// Rows go month by month and, within a month, location by location: two locations over three
// months give six rows.
KpiReply reply_of(const Figures& figures) {
  KpiReply reply;
  const PlanFigures& plans = *figures.plans;
  // The lists are emplaced even when they stay empty, unlike the default reply returned on
  // failure, whose lists stay unset.
  reply.months.emplace();
  for (Month month = plans.range().first; month <= plans.range().last; ++month) {
    for (const auto& [location, cells] : plans.months()) {
      // month - range.first indexes a location's cells, so the cells hold one entry per month of
      // the range, the first month at index 0.
      reply.months->push_back(month_row(month, location, cells[month - plans.range().first]));
    }
  }
  reply.open.emplace();
  for (const auto& [location, cell] : plans.open()) {
    reply.open->push_back(KpiOpenRow{location, cell.open, flag_counts(cell)});
  }
  reply.temp_work.emplace();
  // Each total is keyed by a pair whose first part becomes the row's month and whose second part
  // becomes its worker.
  for (const auto& [key, totals] : figures.temp_work->totals()) {
    reply.temp_work->push_back(
        KpiTempWorkRow{key.first, key.second, two_decimals(totals.hours), two_decimals(totals.fee)});
  }
  return reply;
}

KpiReply kpi_work(const handler::Call& call, const KpiRequest& request) {
  MonthRange range;
  // On an unreadable range or a failed gathering the handler answers the default reply.
  // read_request_range logs its own failure; the gathering's failure is logged here.
  if (!read_request_range(kGetKpi.log_name, request, range)) return {};
  Figures figures;
  if (db::Result error = gather_figures(call.db(), kGetKpi.log_name, request, range, figures)) {
    log::error("get_kpi Query err:", *error);
    return {};
  }
  return reply_of(figures);
}

// ---- export_kpi ----------------------------------------------------------------------

constexpr std::string_view kAllLocations = "全部";

const std::initializer_list<std::string_view> kFigureHeadings = {"维保位置",   "月份",       "接收",     "完成",
                                                                 "按期完成",   "按期完成率", "平均周期", "周期中位数",
                                                                 "周期90分位", "月末积压",   "缺日期"};

// A missing value becomes an empty cell rather than a 0.
exports::Cell number_or_blank(std::optional<double> value) {
  if (!value) return std::monostate{};
  return *value;
}

// Unlike the JSON row, the workbook row puts the undated counts in as one total, in column K.
std::vector<exports::Cell> figure_row(std::string_view location, Month month, const MonthCell& cell) {
  return {std::string(location),
          month_text(month),
          static_cast<double>(cell.received),
          static_cast<double>(cell.completed),
          static_cast<double>(cell.on_time),
          number_or_blank(rounded(cell.on_time_rate())),
          number_or_blank(rounded(cell.lead.mean())),
          number_or_blank(rounded(cell.lead.median())),
          number_or_blank(rounded(cell.lead.p90())),
          static_cast<double>(cell.backlog_end),
          static_cast<double>(cell.undated_total())};
}

// Rows `first` to `last` (from 1) of one location's block on sheet1.
struct Block {
  // Rows count from 1 because sheet.rows_written counts every row written so far, the heading
  // included.
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

// Builds an absolute range: column 'F' with rows 2 to 13 gives =sheet1!$F$2:$F$13.
std::string cells(char column, const Block& block) {
  const std::string col(1, column);
  return "=sheet1!$" + col + "$" + std::to_string(block.first) + ":$" + col + "$" + std::to_string(block.last);
}

std::string cell(char column, std::uint32_t row) {
  return "=sheet1!$" + std::string(1, column) + "$" + std::to_string(row);
}

Block write_block(exports::Workbook& workbook, exports::Sheet& sheet, std::string_view location,
                  const MonthRange& range, const std::vector<MonthCell>& month_cells) {
  // A block starts on the row after those already written. With only the heading written, the
  // total block starts at row 2.
  Block block{sheet.rows_written() + 1, 0};
  for (Month month = range.first; month <= range.last; ++month) {
    const std::vector<exports::Cell> row = figure_row(location, month, month_cells[month - range.first]);
    workbook.append_cells(sheet, row);
  }
  block.last = sheet.rows_written();
  return block;
}

// One series per location block, of `column`, named by the block's location.
std::vector<exports::ChartSeries> per_location(const std::vector<Block>& blocks, char column) {
  std::vector<exports::ChartSeries> series;
  // Each series takes its name from the block's column-A cell on its first row, which holds the
  // location, its categories from column B (the months) and its values from the given column.
  for (const Block& block : blocks) series.push_back({cell('A', block.first), cells('B', block), cells(column, block)});
  return series;
}

// Series of the all-locations block, each named by its column's heading.
std::vector<exports::ChartSeries> all_locations(const Block& block, std::initializer_list<char> columns) {
  std::vector<exports::ChartSeries> series;
  // Row 1 is the heading row, so each series is named by its column heading, for example 接收 for
  // column C.
  for (const char column : columns) series.push_back({cell(column, 1), cells('B', block), cells(column, block)});
  return series;
}

// locations is taken by value, so adding the total when it is empty leaves the caller's vector
// alone.
void write_charts(exports::Workbook& workbook, const Block& total, std::vector<Block> locations) {
  exports::Sheet& sheet = workbook.add_sheet("sheet2");
  // Without any location the charts by location show the (empty) total,
  // so the workbook always holds its four charts.
  if (locations.empty()) locations.push_back(total);
  const std::vector<exports::Chart> charts = {
      {exports::ChartKind::Line, "按期完成率", "按期完成率", per_location(locations, 'F')},
      {exports::ChartKind::Column, "接收与完成", "单数", all_locations(total, {'C', 'D'})},
      {exports::ChartKind::Column, "月末积压", "单数", per_location(locations, 'J')},
      {exports::ChartKind::Line, "维修周期(工作日)", "工作日", all_locations(total, {'H', 'I'})},
  };
  // Two charts a row, each about 8 columns wide and 15 rows high.
  for (std::size_t i = 0; i < charts.size(); ++i) {
    // For i from 0 to 3 this places the charts at rows 1, 1, 17, 17 and columns 1, 10, 1, 10,
    // leaving one row or column of gap after each chart.
    workbook.insert_chart(sheet, static_cast<std::uint32_t>(1 + (i / 2) * 16),
                          static_cast<std::uint16_t>(1 + (i % 2) * 9), charts[i]);
  }
}

db::Result write_kpi_workbook(const handler::Call& call, const KpiRequest& request, exports::Workbook& workbook) {
  MonthRange range;
  // An unreadable range is returned as an error, so the export fails the same way as when a
  // statement fails.
  if (!read_request_range(kExportKpi.log_name, request, range)) return db::Error{"unreadable month range", ""};
  Figures figures;
  if (db::Result error = gather_figures(call.db(), kExportKpi.log_name, request, range, figures)) return error;
  const PlanFigures& plans = *figures.plans;
  exports::Sheet& sheet = workbook.add_sheet("sheet1");
  workbook.append_row(sheet, kFigureHeadings);
  // The total block is written first, right under the heading, and the location blocks follow it
  // in the order plans.months() gives them.
  const Block total = write_block(workbook, sheet, kAllLocations, range, plans.all_locations());
  std::vector<Block> locations;
  for (const auto& [location, cells] : plans.months()) {
    locations.push_back(write_block(workbook, sheet, location, range, cells));
  }
  write_charts(workbook, total, locations);
  return std::nullopt;
}

}  // namespace

// No busy flag and the default operator check: the JSON skeleton decodes the request, checks the
// operator, then runs kpi_work.
http::Response get_kpi(const handler::Call& call) { return handler::run_json_handler(kGetKpi, call, kpi_work); }

http::Response export_kpi(const handler::Call& call) {
  // A few hundred rows at most, held whole so the charts carry their values.
  return exports::run_workbook_export<KpiRequest>(kExportKpi, call, write_kpi_workbook, "export_kpi",
                                                  exports::WorkbookMemory::Whole);
}

}  // namespace zu::figures
