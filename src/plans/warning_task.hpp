#pragma once
#include "db/pool.hpp"

namespace zu::plans {

// check_zu_plan_warn_g: re-evaluates the overdue warning of every repair plan
// once at start and then every hour, on a thread of its own.
void start_check_zu_plan_warn_g(db::Pool& db);

}  // namespace zu::plans
