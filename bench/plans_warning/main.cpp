// The hourly warning pass over many plans on SQLite, beside a plain read of
// the same rows (ID, data, if_warn) with JSON decoding.
//
//   flock /tmp/zu-build.lock cmake --build build --target bench_plans_warning -j2
//   build/src/plans/bench_plans_warning [plans]       (default 100000)
//
// Prints the time and the peak memory growth of the plain read, of a pass that
// changes half of the flags (all flags start at 0) and of a pass that changes
// none, and each pass's time as a multiple of the read's. After one warm-up
// read, each is run three times and the fastest run is shown, so that other
// work on the machine disturbs the comparison less.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "db/connection_string.hpp"
#include "db/pool.hpp"
#include "db/schema.hpp"
#include "plans/records.hpp"
#include "plans/storage.hpp"
#include "plans/warning_task.hpp"

namespace {

using namespace zu;
using namespace zu::plans;
namespace fs = std::filesystem;

// kB of a /proc/self/status line ("VmHWM", "VmRSS").
long status_kb(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

// Starts a new peak: the high-water mark falls back to the current size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Measure {
  double seconds = 0;
  long peak_growth_kb = 0;
};

template <class Work>
Measure measure_once(Work work) {
  reset_peak();
  const long before = status_kb("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return Measure{elapsed.count(), status_kb("VmHWM") - before};
}

// The fastest of three runs, with the largest peak; `prepare` runs untimed first.
template <class Prepare, class Work>
Measure measure(Prepare prepare, Work work) {
  Measure best;
  for (int run = 0; run < 3; ++run) {
    prepare();
    const Measure m = measure_once(work);
    if (run == 0 || m.seconds < best.seconds) best.seconds = m.seconds;
    best.peak_growth_kb = std::max(best.peak_growth_kb, m.peak_growth_kb);
  }
  return best;
}

RepairPlan sample_plan(int i) {
  RepairPlan plan;
  plan.repair_id = "R" + std::to_string(i);
  plan.received_on = "2023/05/04";
  plan.customer = "客户" + std::to_string(i % 97);
  plan.product_id = "P-" + std::to_string(i % 500);
  plan.product_name = "离心泵";
  plan.repairer = "维修员" + std::to_string(i % 20);
  // Half wait for a quotation since long ago, the rest are quoted and confirmed
  // with a completion date months ahead: half the flags change on the first pass.
  plan.dispatch_date = i % 2 ? "2023/01/05" : "2024/05/06";
  if (i % 2 == 0) {
    plan.quoted_on = "2024/05/08";
    plan.repair_confirmed_on = "2024/05/09";
    plan.committed_completion_date = "2099/06/01";
  }
  plan.lines.emplace();
  for (int line = 1; line <= 3; ++line) {
    plan.lines->push_back(PlanLine{line, "工序" + std::to_string(line), "1.5", plan.repairer, "", "", 2});
  }
  return plan;
}

db::Result seed(db::Pool& pool, int plans) {
  constexpr int kBatch = 2000;
  for (int first = 0; first < plans; first += kBatch) {
    db::Result error = pool.transaction([&](db::Transaction& transaction) -> db::Result {
      for (int i = first; i < std::min(plans, first + kBatch); ++i) {
        const RepairPlan plan = sample_plan(i);
        if (db::Result failed =
                transaction.exec("INSERT INTO [zu_plan] ([data], [repair_id], [if_warn]) VALUES (?, ?, ?)",
                                 {json::encode(plan), plan.repair_id, std::int32_t{0}})) {
          return failed;
        }
      }
      return std::nullopt;
    });
    if (error) return error;
  }
  return pool.exec("INSERT INTO [holiday] ([day], [type]) VALUES (?, ?), (?, ?)",
                   {std::int32_t{20240501}, std::int32_t{1}, std::int32_t{20240511}, std::int32_t{2}});
}

// The plain read the pass is compared with.
std::int64_t read_all(db::Pool& pool) {
  std::int64_t decoded = 0;
  pool.query("SELECT [ID], [data], [if_warn] FROM [zu_plan]", {}, [&](db::Row& row) {
    RepairPlan plan;
    const std::int32_t id = row.integer_or_zero(0);
    const std::optional<std::string> data = row.text(1);
    const std::int32_t flag = row.integer_or_zero(2);
    if (data && json::decode_into(*data, plan) && id + flag >= 0) ++decoded;
  });
  return decoded;
}

void report(const char* name, const Measure& m, const Measure& read) {
  std::printf("%-22s %8.3f s  peak +%6ld kB", name, m.seconds, m.peak_growth_kb);
  if (&m != &read) std::printf("  %.2fx the read", m.seconds / read.seconds);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int plans = argc > 1 ? std::stoi(argv[1]) : 100000;
  const fs::path dir = fs::temp_directory_path() / ("zu-bench-warning-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  int status = 0;
  {
    const db::ConnectionSettings settings{.driver = "sqlite", .database = "bench.db"};
    db::Pool pool(db::Dialect::Sqlite, db::connection_string(settings, dir.string()));
    if (db::Result error = db::create_tables(pool); error || (error = seed(pool, plans))) {
      std::fprintf(stderr, "setup failed: %s\n", error->text.c_str());
      status = 1;
    } else {
      const Day today = day_from_civil({2024, 6, 3});
      std::int64_t decoded = 0;
      WarningPass first;
      WarningPass second;
      auto nothing = [] {};
      auto clear_flags = [&] { pool.exec("UPDATE [zu_plan] SET [if_warn] = 0"); };
      read_all(pool);
      const Measure read = measure(nothing, [&] { decoded = read_all(pool); });
      const Measure first_pass = measure(clear_flags, [&] { first = run_warning_pass(pool, today); });
      const Measure second_pass = measure(nothing, [&] { second = run_warning_pass(pool, today); });
      std::printf("%d plans on SQLite, %lld decoded by the read\n", plans, static_cast<long long>(decoded));
      report("plain read + decode", read, read);
      report("pass, half changed", first_pass, read);
      std::printf("%-22s %lld flags written\n", "", static_cast<long long>(first.changed));
      report("pass, none changed", second_pass, read);
      std::printf("%-22s %lld flags written\n", "", static_cast<long long>(second.changed));
      if (!first.completed || !second.completed) status = 1;
    }
  }
  fs::remove_all(dir);
  return status;
}
