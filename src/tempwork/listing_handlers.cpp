/*
 * Builds the filters and reads for both temporary work listings and the task list workbook.
 * listing_filter assembles one condition from the request's fields; visit_listing counts it, reads
 * one page and hands each decoded row to a callback, and list collects those rows into the reply.
 * visit_listing_in_chunks counts the same condition, then reads pages keyed on the last row's
 * completion date and ID until the limit or a short chunk ends it. A failed count or page leaves
 * page_read false.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "db/listing.hpp"
#include "tempwork/handlers.hpp"
#include "tempwork/listing.hpp"
#include "tempwork/sql.hpp"

namespace zu::tempwork {

namespace {

constexpr handler::HandlerSpec kOpen{.log_name = "get_zu_temp_plan"};
constexpr handler::HandlerSpec kFinished{.log_name = "get_zu_temp_plan_fin"};

// The repairer filter's word for "nobody" (open listing only).
constexpr std::string_view kNoRepairer = "空";

// The open listing splits on if_do alone; the finished listing always requires if_do = 1 and
// splits on whether the state is kApproved.
void add_done_condition(db::Filter& filter, Listing listing, bool if_done) {
  if (listing == Listing::Open) {
    filter.where(if_done ? "[if_do] = 1" : "[if_do] <> 1");
    return;
  }
  filter.where(if_done ? "[if_do] = 1 AND [state] = ?" : "[if_do] = 1 AND [state] <> ?", {std::string(kApproved)});
}

void add_repairer_condition(db::Filter& filter, Listing listing, const std::string& repairer) {
  // Only the open listing reads kNoRepairer as nobody, matching an empty or NULL repairer;
  // elsewhere it is searched like any other text.
  if (listing == Listing::Open && repairer == kNoRepairer) {
    filter.where("([repairer] = '' OR [repairer] IS NULL)");
    return;
  }
  filter.contains("repairer", repairer);
}

// Undecodable data is shown with whatever fields it gave.
TemporaryTask task_of(std::int32_t id, const std::optional<std::string>& data) {
  TemporaryTask task;
  if (data) json::decode_into(*data, task);
  // The ID is set after decoding so the row's ID column overrides any ID in the stored data.
  task.id = id;
  return task;
}

TaskListReply list(db::Pool& db, Listing listing, const TaskListRequest& request) {
  TaskListReply reply;
  const VisitedListing visited =
      visit_listing(db, listing, request, [&](TemporaryTask&& task) { json::add_item(reply.data, std::move(task)); });
  reply.total = visited.total;
  // A page that failed half-way answers no rows rather than some.
  if (!visited.page_read) reply.data.reset();
  return reply;
}

TaskListReply list_open(const handler::Call& call, const TaskListRequest& request) {
  return get_zu_temp_plan_data(call.db(), request);
}

TaskListReply list_finished(const handler::Call& call, const TaskListRequest& request) {
  return get_zu_temp_plan_fin_data(call.db(), request);
}

}  // namespace

// Both listings log under one name.
db::ListingSpec task_listing_spec() {
  return db::ListingSpec{.log_name = "get_zu_temp_plan",
                         .table = sql::kTable,
                         .columns = sql::kListingColumns,
                         .order = sql::kListingOrder,
                         .print_statements = true};
}

db::ListingSpec task_list_spec() {
  db::ListingSpec listing_spec = task_listing_spec();
  // Only the columns differ from the listing spec; visit_listing_in_chunks reads the completion
  // date from column 2 of these.
  listing_spec.columns = sql::kTaskListColumns;
  return listing_spec;
}

db::Filter listing_filter(Listing listing, const TaskListRequest& request) {
  db::Filter filter;
  filter.contains("return_task", request.order_number);
  add_done_condition(filter, listing, request.done);
  if (listing == Listing::Open && request.is_e1) filter.where("[if_e1] = 1");
  filter.contains("head", request.head)
      .contains("p_id", request.product_id)
      .contains("p_name", request.product_name)
      .contains("p_serial", request.serial_number);
  add_repairer_condition(filter, listing, request.repairer);
  filter.contains("rt", request.repair_type);
  return filter;
}

VisitedListing visit_listing(db::Pool& db, Listing listing, const TaskListRequest& request,
                             const std::function<void(TemporaryTask&&)>& on_task) {
  const db::ListingSpec listing_spec = task_listing_spec();
  const db::Filter filter = listing_filter(listing, request);
  VisitedListing visited;
  // A failed count returns total 0 and page_read false, with no page read.
  if (!db::count_listing(db, listing_spec, filter, visited.total)) return VisitedListing{};
  db::Statement statement;
  db::Result error = db::page_of_listing(db, listing_spec, filter, request.index, request.count, statement);
  if (!error) {
    error = db.query(statement, [&](db::Row& row) {
      const std::int32_t id = row.integer_or_zero(0);
      TemporaryTask task = task_of(id, row.text(1));
      // A row's error is checked after decoding; such a row is logged and left out while the
      // others still reach on_task.
      if (row.error()) {
        db::log_unreadable_row(listing_spec, *row.error());
        return;
      }
      prepare_for_listing(task, listing);
      on_task(std::move(task));
    });
  }
  if (error) {
    db::log_failed_page(listing_spec, *error);
    // A failed page still returns the total, with page_read false.
    return visited;
  }
  visited.page_read = true;
  return visited;
}

namespace {

// Where the task list's next chunk goes on from: the last row's completion
// date (nullopt when it has none) and ID.
struct ChunkKey {
  std::optional<std::string> acd;
  std::int32_t id = 0;
};

void add_after(db::Filter& filter, const ChunkKey& key) {
  if (key.acd) {
    // A dated key binds its date twice and the ID; an undated key goes on by ID alone.
    filter.where(sql::kAfterDatedRow, {*key.acd, *key.acd, key.id});
  } else {
    filter.where(sql::kAfterUndatedRow, {key.id});
  }
}

}  // namespace

bool reads_in_chunks(db::Dialect dialect) { return dialect == db::Dialect::Sqlite; }

VisitedListing visit_listing_in_chunks(db::Pool& db, const TaskListRequest& request, std::int32_t limit,
                                       const std::function<void(TemporaryTask&&)>& on_task) {
  const db::ListingSpec listing_spec = task_list_spec();
  const db::Filter condition = listing_filter(Listing::Open, request);
  VisitedListing visited;
  if (!db::count_listing(db, listing_spec, condition, visited.total)) return VisitedListing{};
  // On SQLite each statement reads at most kRowsPerChunk rows, elsewhere one statement of limit
  // rows. Example: limit 1200 on SQLite asks for 500, 500, then 200 rows, stopping early if a
  // chunk returns fewer than asked.
  const std::int32_t chunk = reads_in_chunks(db.dialect()) ? kRowsPerChunk : limit;
  std::optional<ChunkKey> after;
  // A limit of zero or less reads nothing and still reports page_read true.
  for (std::int32_t remaining = limit; remaining > 0;) {
    db::Filter filter = condition;
    if (after) add_after(filter, *after);
    const std::int32_t size = std::min(chunk, remaining);
    db::Statement statement;
    // Every chunk is page 1 of its filter, since the after condition, not the page index, moves
    // the reading on.
    db::Result error = db::page_of_listing(db, listing_spec, filter, 1, size, statement);
    std::int32_t rows = 0;
    bool moved_on = false;
    if (!error) {
      error = db.query(statement, [&](db::Row& row) {
        ++rows;
        const std::int32_t id = row.integer_or_zero(0);
        TemporaryTask task = task_of(id, row.text(1));
        const std::optional<std::string> acd = row.text(2);
        // An unreadable row is left out, and the next chunk goes on from the last one read.
        if (row.error()) {
          db::log_unreadable_row(listing_spec, *row.error());
          return;
        }
        after = ChunkKey{acd, id};
        moved_on = true;
        prepare_for_listing(task, Listing::Open);
        on_task(std::move(task));
      });
    }
    if (error) {
      db::log_failed_page(listing_spec, *error);
      // Rows handed to on_task before the failure stay with the caller.
      return visited;
    }
    // Unreadable rows count against remaining too, since rows counts every row the statement
    // returned.
    remaining -= rows;
    // A short chunk is the last; one without a readable key gives nothing to go on from.
    if (rows < size || !moved_on) break;
  }
  visited.page_read = true;
  return visited;
}

TaskListReply get_zu_temp_plan_data(db::Pool& db, TaskListRequest request) { return list(db, Listing::Open, request); }

TaskListReply get_zu_temp_plan_fin_data(db::Pool& db, TaskListRequest request) {
  return list(db, Listing::Finished, request);
}

http::Response get_zu_temp_plan(const handler::Call& call) { return handler::run_json_handler(kOpen, call, list_open); }

http::Response get_zu_temp_plan_fin(const handler::Call& call) {
  return handler::run_json_handler(kFinished, call, list_finished);
}

}  // namespace zu::tempwork
