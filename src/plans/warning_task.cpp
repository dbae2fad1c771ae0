#include "plans/warning_task.hpp"

#include <chrono>
#include <thread>

namespace zu::plans {

namespace {

constexpr std::chrono::hours kWarningPeriod{1};

// One pass over every plan. The warning rule arrives with the repair plans.
void check_all_plans(db::Pool&) {}

}  // namespace

void start_check_zu_plan_warn_g(db::Pool& db) {
  std::thread([&db] {
    for (;;) {
      check_all_plans(db);
      std::this_thread::sleep_for(kWarningPeriod);
    }
  }).detach();
}

}  // namespace zu::plans
