#pragma once
// Feeds the plans and tasks a request may see into the figures, in one pass
// each, with the calendar read once.
#include <optional>
#include <string>
#include <string_view>

#include "db/pool.hpp"
#include "figures/core.hpp"
#include "figures/records.hpp"

namespace zu::figures {

struct Figures {
  plans::Calendar calendar;
  std::optional<PlanFigures> plans;
  std::optional<TempWorkFigures> temp_work;
};

// The request's range; false (logged under `log_name`) when it can't be read.
bool read_request_range(std::string_view log_name, const KpiRequest& request, MonthRange& out);

// Gathers the figures of the request over `range`. A failed statement is
// the result; what was gathered before it is not to be used.
db::Result gather_figures(db::Pool& db, std::string_view log_name, const KpiRequest& request, MonthRange range,
                          Figures& out);

}  // namespace zu::figures
