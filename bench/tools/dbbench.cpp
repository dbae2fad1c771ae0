// The database side of the benchmarks, run in-process through the service's
// own pool, driver and JSON decoder, so the service's figures can be split
// into what the database costs and what the service adds:
//
//   dbbench CONNECTION warn          warning pass over every plan, beside a
//                                    plain read of the same rows with JSON decoding
//   dbbench CONNECTION statements    count and page statements of the listings
//                                    (variants as JSON on standard input), each alone
//   dbbench CONNECTION xlsx OUT      every plan's 26 workbook cells written with
//                                    libxlsxwriter alone (the export's floor)
//
// CONNECTION is "sqlite:FILE" or "postgresql:HOST:PORT:USER:PASSWORD:DATABASE".
// Every command prints one JSON object on standard output.
#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <simdjson.h>

#include "base/json.hpp"
#include "db/connection_string.hpp"
#include "db/pool.hpp"
#include "db/query.hpp"
#include "plans/calendar.hpp"
#include "plans/plan_pages.hpp"
#include "plans/records.hpp"
#include "plans/sql.hpp"
#include "plans/warning_task.hpp"
#include "review/plan_workbook.hpp"

namespace {

using namespace zu;
using Clock = std::chrono::steady_clock;

// Milliseconds as a fraction on the steady clock, so statements under a millisecond still show.
// median_us multiplies the result by 1000 to get microseconds.
double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Returns the kB figure of the first /proc/self/status line that starts with key. Callers pass the
// key with its colon, as in "VmHWM:". stol skips the blanks after the key and stops at " kB". When
// no line matches, for example where /proc is absent, the result is 0.
long rss_kib(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  }
  return 0;
}

// Fills out from "sqlite:FILE" or "postgresql:HOST:PORT:USER:PASSWORD:DATABASE" and returns false
// for any other prefix. The 7 and 11 skipped below are the lengths of the two prefixes.
bool parse_connection(const std::string& text, db::ConnectionSettings& out) {
  if (text.rfind("sqlite:", 0) == 0) {
    out.driver = "sqlite";
    // The file name is made absolute against the current working directory.
    out.database = std::filesystem::absolute(text.substr(7)).string();
    return true;
  }
  if (text.rfind("postgresql:", 0) == 0) {
    std::vector<std::string> parts;
    std::stringstream in(text.substr(11));
    // Splits on every colon, so "postgresql:db:5432:u:p:zu" gives five parts. A field that itself
    // holds a colon yields more than five, and the whole text is refused.
    for (std::string part; std::getline(in, part, ':');) parts.push_back(part);
    if (parts.size() != 5) return false;
    out.driver = "PostgreSQL Unicode";
    out.server = parts[0];
    out.port = parts[1];
    out.user = parts[2];
    out.password = parts[3];
    out.database = parts[4];
    return true;
  }
  return false;
}

// ---- warn -------------------------------------------------------------------

struct PlainRead {
  // Counts every fetched row. decoded counts only those whose JSON decoded into a RepairPlan, and
  // error holds the query's failure, if any.
  long rows = 0;
  long decoded = 0;
  db::Result error;
};

// What any pass over the plans has to do at the least: fetch every row the
// pass reads and decode its record.
PlainRead plain_read(db::Pool& db) {
  PlainRead read;
  read.error = db.query(plans::sql::kSelectAllWarnings, {}, [&](db::Row& row) {
    ++read.rows;
    // Columns 0 and 2 are fetched and dropped, so each row costs the same fetches as the pass even
    // though only column 1 is decoded.
    row.integer(0);
    const auto data = row.text(1);
    row.integer(2);
    plans::RepairPlan plan;
    if (data && json::decode_into(*data, plan)) ++read.decoded;
  });
  return read;
}

// Times the first pass on its own, then three rounds of a pass followed by a plain read. After
// sorting, index 1 of three times is the median that gets printed. A failed plain read returns 1
// with no JSON. completed reflects the first pass only.
int run_warn(db::Pool& db) {
  // today comes from the local clock, so which flags change depends on the day the tool runs.
  const plans::Day today = plans::today_local();
  auto start = Clock::now();
  const plans::WarningPass first = plans::run_warning_pass(db, today);
  const double first_ms = ms_since(start);
  // The hourly passes after the first find few flags to change.
  std::vector<double> steady, plain;
  plans::WarningPass last;
  for (int i = 0; i < 3; ++i) {
    start = Clock::now();
    last = plans::run_warning_pass(db, today);
    steady.push_back(ms_since(start));
    start = Clock::now();
    const PlainRead read = plain_read(db);
    plain.push_back(ms_since(start));
    if (read.error) {
      std::cerr << "plain read: " << read.error->text << "\n";
      return 1;
    }
  }
  std::sort(steady.begin(), steady.end());
  std::sort(plain.begin(), plain.end());
  // peak_rss_kib is the high-water mark of the whole process, including the first pass and every
  // read.
  std::printf(
      "{\"plans\":%lld,\"completed\":%s,\"first_pass_ms\":%.1f,\"first_pass_changed\":%lld,"
      "\"pass_ms\":%.1f,\"pass_changed\":%lld,\"plain_read_ms\":%.1f,\"peak_rss_kib\":%ld}\n",
      static_cast<long long>(first.plans), first.completed ? "true" : "false", first_ms,
      static_cast<long long>(first.changed), steady[1], static_cast<long long>(last.changed), plain[1],
      rss_kib("VmHWM:"));
  return 0;
}

// ---- statements -------------------------------------------------------------

// The listings' conditions, as the handlers' requirements give them. When the
// listing handlers land, their own statement builders should be called here.
void add_condition(db::Dialect dialect, const std::string& kind, db::Filter& filter) {
  (void)dialect;
  // Each kind maps to fixed SQL text. An unknown kind adds no condition, so its statements cover
  // the whole table.
  if (kind == "plan_open") {
    filter.where("[if_repair] <> '不维修' AND [rs] <> '维修完成'");
  } else if (kind == "plan_done") {
    filter.where("([if_repair] = '不维修' OR [rs] = '维修完成')");
  } else if (kind == "processes_not_done") {
    // This kind adds two conditions through two where calls.
    filter.where("([state] <> '已审核' OR [state] IS NULL)").where("([if_repair] = '不维修' OR [rs] = '维修完成')");
  } else if (kind == "temp_open") {
    filter.where("[if_do] <> 1");
  }
}

// One listing to measure, taken from an element of the standard-input array. index and count
// choose the page and its size, and the JSON overwrites both defaults.
struct Variant {
  std::string name, kind, table, columns, order;
  std::int32_t index = 1, count = 20;
  std::vector<std::pair<std::string, std::string>> contains;  // column, value (in order)
};

// Runs the statement repeats times and returns the median in microseconds; with the default 21
// repeats that is times[10] after sorting. A count goes through query_int; a page goes through
// query and reads columns 0 and 1 of every row. At the first failure, error takes the message and
// -1 is returned.
double median_us(db::Pool& db, const db::Statement& statement, bool is_count, int repeats, std::string& error) {
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    db::Result failed;
    if (is_count) {
      std::int32_t total = 0;
      failed = db.query_int(statement, total);
    } else {
      failed = db.query(statement, [](db::Row& row) {
        row.integer(0);
        row.text(1);
      });
    }
    times.push_back(ms_since(start) * 1000.0);
    if (failed) {
      error = failed->text;
      return -1;
    }
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// Quotes s for the JSON output, putting a backslash before each " and \, so a"b becomes "a\"b".
std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// PostgreSQL's account of where a statement's time goes, with its values
// bound as the service binds them.
void explain_statements(db::Pool& db, const std::string& name, const std::vector<db::Statement>& statements,
                        std::ostream& out) {
  // For any other dialect nothing is written.
  if (db.dialect() != db::Dialect::PostgreSql) return;
  for (const db::Statement& statement : statements) {
    out << "== " << name << "\n" << db::translate(db.dialect(), statement.text) << "\n";
    // A failed explain is written into the output, and the next statement still runs.
    const db::Result error = db.query("EXPLAIN (ANALYZE, BUFFERS) " + statement.text, statement.params,
                                      [&](db::Row& row) { out << row.text_or_empty(0) << "\n"; });
    if (error) out << "explain failed: " << error->text << "\n";
    out << "\n";
  }
}

// Reads all of standard input as a JSON array of variants. For each it builds the count and page
// statements, optionally explains them, times both and adds them to one object keyed by variant
// name. Returns 2 when the input is not JSON and 1 at the first variant that fails to build or
// run; in both cases nothing goes to standard output.
int run_statements(db::Pool& db, int repeats, std::ostream* explain) {
  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(input).get(root)) {
    std::cerr << "statements: standard input is not JSON\n";
    return 2;
  }
  std::vector<Variant> variants;
  for (simdjson::dom::object item : root.get_array()) {
    Variant v;
    v.name = std::string(item["name"].get_string().value());
    v.kind = std::string(item["kind"].get_string().value());
    v.table = std::string(item["table"].get_string().value());
    v.columns = std::string(item["columns"].get_string().value());
    v.order = std::string(item["order"].get_string().value());
    v.index = static_cast<std::int32_t>(item["index"].get_int64().value());
    v.count = static_cast<std::int32_t>(item["count"].get_int64().value());
    simdjson::dom::array filters;
    // get reports no error only when contains is present and is an array. Otherwise the variant
    // has no contains filters.
    if (!item["contains"].get(filters)) {
      for (simdjson::dom::array pair : filters) {
        v.contains.emplace_back(std::string(pair.at(0).get_string().value()),
                                std::string(pair.at(1).get_string().value()));
      }
    }
    variants.push_back(std::move(v));
  }
  std::string out = "{";
  for (const Variant& v : variants) {
    db::Filter filter;
    add_condition(db.dialect(), v.kind, filter);
    // contains conditions follow the kind's condition, in the order the JSON lists them.
    for (const auto& [column, value] : v.contains) filter.contains(column, value);
    // The plan listings count and skip where the service does (on PostgreSQL
    // its narrow copy of the listed columns).
    const std::string_view id_table = v.table == "zu_plan" ? plans::listing_rows_table(db.dialect()) : v.table;
    const db::Statement count = db::count_statement(id_table, filter);
    db::Statement page;
    if (db::Result error = db::page_statement(
            db.dialect(), db::Page{v.columns, v.table, v.order, v.count, db::rows_to_skip(v.index, v.count), id_table},
            filter, page)) {
      std::cerr << v.name << ": " << error->text << "\n";
      return 1;
    }
    if (explain) explain_statements(db, v.name, {count, page}, *explain);
    std::string error;
    const double count_us = median_us(db, count, true, repeats, error);
    // The page is timed only when the count succeeded. Otherwise page_us is -1 and the error ends
    // the run.
    const double page_us = error.empty() ? median_us(db, page, false, repeats, error) : -1;
    if (!error.empty()) {
      std::cerr << v.name << ": " << error << "\n";
      return 1;
    }
    // out starts as "{", so a size above 1 means an entry is already present and a comma is
    // needed.
    if (out.size() > 1) out += ",";
    char figures[128];
    std::snprintf(figures, sizeof figures, "{\"count_us\":%.1f,\"page_us\":%.1f}", count_us, page_us);
    out += json_text(v.name) + ":" + figures;
  }
  std::printf("%s}\n", out.c_str());
  return 0;
}

// ---- xlsx -------------------------------------------------------------------

using Cells = std::vector<std::string>;

// The cells the service's repair plan workbook writes for a plan.
Cells plan_cells(const plans::RepairPlan& plan, const std::string& location, const std::string& mcn) {
  // A fixed tracker address is passed in place of a configured one.
  return review::plan_workbook_row(plans::SelectedPlan{plan, location, mcn}, "http://tracker.invalid");
}

// Fetches and converts every plan before the clock starts, so write_ms covers only building and
// closing the workbook. The file size and memory growth are printed alongside it.
int run_xlsx(db::Pool& db, const std::string& path) {
  std::vector<Cells> rows;
  const db::Result error =
      db.query("SELECT [ID], [data], [location], [mcn] FROM [zu_plan] ORDER BY [ID] DESC", {}, [&](db::Row& row) {
        plans::RepairPlan plan;
        // A row with no data, or whose decode fails, still gets a row of cells from whatever the
        // plan holds.
        if (auto data = row.text(1)) json::decode_into(*data, plan);
        rows.push_back(plan_cells(plan, row.text_or_empty(2), row.text_or_empty(3)));
      });
  if (error) {
    std::cerr << "xlsx select: " << error->text << "\n";
    return 1;
  }
  const long rss_before = rss_kib("VmRSS:");
  const auto start = Clock::now();
  lxw_workbook_options options{};
  // In constant-memory mode libxlsxwriter writes each row out once a later row starts. Cells must
  // therefore be written row by row in ascending order, as the loops below do.
  options.constant_memory = LXW_TRUE;
  lxw_workbook* workbook = workbook_new_opt(path.c_str(), &options);
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "sheet1");
  lxw_format* style = workbook_add_format(workbook);
  format_set_font_name(style, "宋体");
  format_set_font_size(style, 11);
  format_set_align(style, LXW_ALIGN_CENTER);
  format_set_align(style, LXW_ALIGN_VERTICAL_CENTER);
  lxw_col_t column = 0;
  for (const std::string_view heading : review::kPlanWorkbookHeadings) {
    // The headings fill row 0. Plans start at row 1, newest ID first because of the ORDER BY.
    worksheet_write_string(sheet, 0, column++, std::string(heading).c_str(), style);
  }
  lxw_row_t r = 1;
  for (const Cells& cells : rows) {
    for (lxw_col_t c = 0; c < cells.size(); ++c) worksheet_write_string(sheet, r, c, cells[c].c_str(), style);
    ++r;
  }
  // Closing is what writes the file, so it falls inside the timed span.
  const lxw_error closed = workbook_close(workbook);
  const double write_ms = ms_since(start);
  if (closed != LXW_NO_ERROR) {
    std::cerr << "xlsx close: " << lxw_strerror(closed) << "\n";
    return 1;
  }
  std::printf("{\"rows\":%zu,\"write_ms\":%.1f,\"bytes\":%lld,\"rss_growth_kib\":%ld}\n", rows.size(), write_ms,
              static_cast<long long>(std::filesystem::file_size(path)), rss_kib("VmHWM:") - rss_before);
  return 0;
}

}  // namespace

// Exit status 2 marks bad usage or bad connection text; 1 marks a failed run.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: dbbench CONNECTION warn | statements [REPEATS [EXPLAIN_FILE]] | xlsx OUT\n";
    return 2;
  }
  db::ConnectionSettings settings;
  if (!parse_connection(argv[1], settings)) {
    std::cerr << "bad connection: " << argv[1] << "\n";
    return 2;
  }
  // A pool that is not ready is reported as having no ODBC environment.
  db::Pool pool(db::dialect_of(settings), db::connection_string(settings, "."));
  if (!pool.ready()) {
    std::cerr << "no ODBC environment\n";
    return 1;
  }
  const std::string command = argv[2];
  if (command == "warn") return run_warn(pool);
  if (command == "statements") {
    // PostgreSQL: EXPLAIN (ANALYZE, BUFFERS) of each statement into the file.
    std::ofstream explain;
    if (argc > 4) explain.open(argv[4], std::ios::trunc);
    // REPEATS defaults to 21. An EXPLAIN_FILE that cannot be opened leaves explaining off.
    return run_statements(pool, argc > 3 ? std::atoi(argv[3]) : 21, explain.is_open() ? &explain : nullptr);
  }
  // xlsx without OUT falls through to the unknown-command message.
  if (command == "xlsx" && argc > 3) return run_xlsx(pool, argv[3]);
  std::cerr << "unknown command " << command << "\n";
  return 2;
}
