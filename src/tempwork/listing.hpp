#pragma once
// The two listings of temporary work, and the course they share with the
// task list workbook: filter, count, one page by completion date, and each
// row in its display form.
#include <cstdint>
#include <functional>

#include "db/listing.hpp"
#include "db/pool.hpp"
#include "db/query.hpp"
#include "tempwork/records.hpp"
#include "tempwork/rules.hpp"

namespace zu::tempwork {

// The listing's condition, in its fixed order (never empty: the done flag
// always takes part).
db::Filter listing_filter(Listing listing, const TaskListRequest& request);

// What both listings count and page, and what the task list does, which
// also reads the completion date its next chunk goes on from.
db::ListingSpec task_listing_spec();
db::ListingSpec task_list_spec();

struct VisitedListing {
  std::int32_t total = 0;  // rows of the condition; 0 when the count failed
  bool page_read = false;  // false: the count or the page failed (the page may have given rows before)
};

// Counts the listing's rows, then hands each row of the requested page, in
// display form, to `on_task` as it is read. A failed count gives no rows;
// all failures are logged under "get_zu_temp_plan".
VisitedListing visit_listing(db::Pool& db, Listing listing, const TaskListRequest& request,
                             const std::function<void(TemporaryTask&&)>& on_task);

// The workbooks read everything they select. The SQLite driver holds the
// whole result of a statement with bound values in memory, so on SQLite they
// read in chunks of kRowsPerChunk rows, each going on after the last row
// read. The other drivers stream rows, and there one statement reads all:
// going on after a completion date can't use an index, and on PostgreSQL 200
// chunks of the task list took six times as long as one statement.
inline constexpr std::int32_t kRowsPerChunk = 500;
bool reads_in_chunks(db::Dialect dialect);

// The open listing's rows (or done ones, with if_done) for the task list: the
// same count, condition, order and display form as the listing, at most
// `limit` rows from the first. A statement that fails ends the reading with
// the rows read so far.
VisitedListing visit_listing_in_chunks(db::Pool& db, const TaskListRequest& request, std::int32_t limit,
                                       const std::function<void(TemporaryTask&&)>& on_task);

// The open (or, with if_done, done) work; the task list workbook uses it too.
TaskListReply get_zu_temp_plan_data(db::Pool& db, TaskListRequest request);
// Done work, split by review state.
TaskListReply get_zu_temp_plan_fin_data(db::Pool& db, TaskListRequest request);

}  // namespace zu::tempwork
