#pragma once
// One page of plans for the listings: the count gives the total, the page is
// read row by row, each row's record decoded and completed from its columns.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/listing.hpp"
#include "db/pool.hpp"
#include "db/query.hpp"
#include "plans/records.hpp"

namespace zu::plans {

// The columns a page reads, in this order.
enum class PageColumns {
  Finished,  // ID, data, mcn             (if_warn shown as 0)
  Open,      // ID, data, if_warn, mcn    (if_warn from the column)
  Approved,  // ID, data, mcn, state      (if_warn shown as 0)
};

struct ListedPlan {
  RepairPlan plan;           // as stored, with id, mcn and if_warn set
  std::string state_column;  // column `state` (Approved pages only)
};

struct PlanPage {
  std::int32_t total = 0;
  std::vector<ListedPlan> rows;  // page order
};

// Where the plan views count, filter and skip plans: PostgreSQL's narrow copy
// of the columns they use, the table itself elsewhere (whose covering indexes
// serve the same).
std::string_view listing_rows_table(db::Dialect dialect);

// The listing read_plan_page counts and pages, in `total_order`: an order of
// the views made total by tie_free_order (the listing keeps a view of that text).
std::string tie_free_order(std::string_view order);
db::ListingSpec plan_listing_spec(db::Dialect dialect, std::string_view total_order, PageColumns columns);

// A failed count gives total 0 and no rows, a failed page the total and no
// rows; a row with a NULL or unreadable column is left out. Every failure is
// logged under "get_zu_plan", and both statements are printed before they run.
PlanPage read_plan_page(db::Pool& db, const db::Filter& filter, std::string_view order, PageColumns columns,
                        std::int32_t index, std::int32_t count);

}  // namespace zu::plans
