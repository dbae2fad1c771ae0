#pragma once
// The workbooks' selection of whole plans: every matching row, newest first,
// streamed one at a time so a workbook of any size holds one plan in memory.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "db/pool.hpp"
#include "db/query.hpp"
#include "plans/records.hpp"

namespace zu::review {

// One selected plan: its record decoded from `data` (as far as it decodes),
// with `id` from the row; `location` and `mcn` when the selection reads them.
struct SelectedPlan {
  plans::zu_plan record;
  std::string location;
  std::string mcn;
};

// Runs `select` (kSelectFeePlans, kSelectLinePlans or kSelectWorkbookPlans)
// under the filter by ID descending, printing the statement first. A row with
// a NULL or unreadable column is logged ("export_zu_plan scan Error") and left
// out. The result is the selection's failure.
db::Result for_each_selected_plan(db::Pool& db, std::string_view select, const db::Filter& filter,
                                  const std::function<void(SelectedPlan&)>& on_plan);

}  // namespace zu::review
