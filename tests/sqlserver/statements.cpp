// Writes the statement texts the service sends to SQL Server, one JSON object
// a line: {"name", "text", "values"}. No SQL Server runs on the build machine,
// so check_tsql.js reads them with a T-SQL grammar instead (CTest
// sqlserver_tsql_grammar). Every text comes from the statement the code names
// or from the builder it calls, over the paths the HTTP tests drive; a
// statement added to the service is added to a table here.
#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audit/reading.hpp"
#include "audit/sql.hpp"
#include "audit/trail.hpp"
#include "base/json.hpp"
#include "db/dialect.hpp"
#include "db/listing.hpp"
#include "db/query.hpp"
#include "db/task_turns.hpp"
#include "notify/outbox.hpp"
#include "notify/sql.hpp"
#include "plans/plan_filter.hpp"
#include "plans/plan_pages.hpp"
#include "plans/plan_selection.hpp"
#include "plans/sql.hpp"
#include "plans/storage.hpp"
#include "reference/sql.hpp"
#include "reference/storage.hpp"
#include "review/filters.hpp"
#include "session/roles.hpp"
#include "session/sql.hpp"
#include "session/users.hpp"
#include "tempwork/fee_selection.hpp"
#include "tempwork/listing.hpp"
#include "tempwork/sql.hpp"

namespace {

using namespace zu;
// The dialect every builder here is given, and the one db::translate turns each neutral text into.
constexpr db::Dialect kSqlServer = db::Dialect::SqlServer;

// One output line. json::encode writes it, and the T-SQL grammar check reads it back.
struct WrittenStatement {
  std::string name;
  std::string text;  // as SQL Server receives it
  // The values bound with it; -1 for a fixed text, whose caller binds them.
  std::int32_t values = -1;
  // Maps each member to its JSON key. These keys are the only contract with the reader of the
  // output.
  static constexpr auto json_fields() {
    return std::tuple{json::field("name", &WrittenStatement::name), json::field("text", &WrittenStatement::text),
                      json::field("values", &WrittenStatement::values)};
  }
};

// Writes each statement as its own JSON line on standard output and remembers whether any builder
// refused. main takes its exit status from failed() and from the state of the stream.
class Output {
 public:
  // The text is translated to SQL Server before it is encoded. values keeps -1 unless a caller
  // gives a count.
  void write(std::string_view name, std::string_view neutral, std::int32_t values = -1) {
    std::cout << json::encode(WrittenStatement{std::string(name), db::translate(kSqlServer, neutral), values}) << '\n';
  }
  // The bound count is the number of params the statement carries. For example, a statement built
  // with three params is written with values 3.
  void write(std::string_view name, const db::Statement& statement) {
    write(name, statement.text, static_cast<std::int32_t>(statement.params.size()));
  }
  // A builder that refuses its case writes nothing and fails the program.
  void write(std::string_view name, const db::Result& error, const db::Statement& statement) {
    // A refusal is reported on standard error as the name and the error text. No line is written,
    // so the grammar check never sees a statement built for that case.
    if (error) {
      std::cerr << name << ": " << error->text << '\n';
      failed_ = true;
      return;
    }
    write(name, statement);
  }
  bool failed() const { return failed_; }

 private:
  bool failed_ = false;
};

// ---- fixed statements: the values are bound where they run -----------------------

struct Fixed {
  std::string_view name;
  std::string_view neutral;
};

// Each entry is written by main with values -1, in this order and before any built statement. A
// new fixed statement of the service gets its own row here.
constexpr Fixed kFixedStatements[] = {
    {"session select user by name", session::sql::kSelectUserByName},
    {"session update password", session::sql::kUpdatePasswordByName},
    {"session insert user", session::sql::kInsertUser},
    {"session count users", session::sql::kCountUsers},
    {"session select user ids by name", session::sql::kSelectUserIdsByName},
    {"session update user keeping password", session::sql::kUpdateUserKeepingPassword},
    {"session update user with password", session::sql::kUpdateUserWithPassword},
    {"session delete user", session::sql::kDeleteUser},
    {"session select all users", session::sql::kSelectAllUsers},
    {"reference select product ids", reference::sql::kSelectProductIdsByNumber},
    {"reference insert product", reference::sql::kInsertProduct},
    {"reference update product", reference::sql::kUpdateProduct},
    {"reference delete product", reference::sql::kDeleteProduct},
    {"reference select product by id", reference::sql::kSelectProductById},
    {"reference select process by id", reference::sql::kSelectProcessById},
    {"reference select repair state by id", reference::sql::kSelectRepairStateById},
    {"audit lock head", audit::sql::kLockHead},
    {"audit select head", audit::sql::kSelectHead},
    {"audit update head hash", audit::sql::kUpdateHeadHash},
    {"audit select chain", audit::sql::kSelectChain},
    {"audit retention last expired row", audit::sql::kSelectLastExpired},
    {"audit retention delete", audit::sql::kDeleteThrough},
    {"audit retention anchor", audit::sql::kUpdateHeadAnchor},
    {"plan raise warning", plans::sql::kRaiseWarning},
    {"turn take held", db::turn_sql::kTakeHeld},
    {"turn take new", db::turn_sql::kTakeNew},
    {"turn give back", db::turn_sql::kGiveBack},
    {"turn give back all", db::turn_sql::kGiveBackAll},
    {"turn mark done", db::turn_sql::kMarkDone},
    {"turn count", db::turn_sql::kCountTurn},
    {"turn seconds since done", db::turn_sql::kSecondsSinceDone},
    {"session still logged in", session::sql::kSessionStillLoggedIn},
    {"session replace", session::sql::kSessionReplace},
    {"session insert", session::sql::kSessionInsert},
    {"session refresh", session::sql::kSessionRefresh},
    {"session online", session::sql::kSessionOnline},
    {"session live count", session::sql::kSessionLiveCount},
    {"subscription count", notify::sql::kCountSubscriptions},
    {"subscription select", notify::sql::kSelectSubscription},
    {"subscription select all", notify::sql::kSelectSubscriptions},
    {"subscription insert", notify::sql::kInsertSubscription},
    {"subscription delete", notify::sql::kDeleteSubscription},
    {"notification queue for location", notify::sql::kQueueForLocation},
    {"notification insert claimed", notify::sql::kInsertClaimed},
    {"notification fail pending of subscription", notify::sql::kFailPendingOfSubscription},
    {"notification claim", notify::sql::kClaim},
    {"notification mark sent", notify::sql::kMarkSent},
    {"notification mark retry", notify::sql::kMarkRetry},
    {"notification mark failed", notify::sql::kMarkFailed},
    {"notification count pending", notify::sql::kCountPending},
    {"reference select process ids", reference::sql::kSelectProcessIdsByPair},
    {"reference insert process", reference::sql::kInsertProcess},
    {"reference update whole process", reference::sql::kUpdateWholeProcess},
    {"reference update process and hours", reference::sql::kUpdateProcessAndHours},
    {"reference delete process", reference::sql::kDeleteProcess},
    {"reference select processes of product", reference::sql::kSelectProcessesOfProduct},
    {"reference select process product names", reference::sql::kSelectProcessProductNames},
    {"reference insert repair state", reference::sql::kInsertRepairState},
    {"reference update repair state", reference::sql::kUpdateRepairState},
    {"reference delete repair state", reference::sql::kDeleteRepairState},
    {"plans select plan by id", plans::sql::kSelectPlanById},
    {"plans update plan edit", plans::sql::kUpdatePlanEdit},
    {"plans update plan approval", plans::sql::kUpdatePlanApproval},
    {"plans update warning", plans::sql::kUpdateWarning},
    {"plans delete plan", plans::sql::kDeletePlan},
    {"plans select all warnings", plans::sql::kSelectAllWarnings},
    {"plans delete processes", plans::sql::kDeleteProcesses},
    {"plans insert process", plans::sql::kInsertProcess},
    {"plans select holidays after", plans::sql::kSelectHolidaysAfter},
    {"plans select all holidays", plans::sql::kSelectAllHolidays},
    {"plans select holiday type", plans::sql::kSelectHolidayType},
    {"plans insert holiday", plans::sql::kInsertHoliday},
    {"plans update holiday type", plans::sql::kUpdateHolidayType},
    {"plans select data by repair id", plans::sql::kSelectDataByRepairId},
    {"plans update data by repair id", plans::sql::kUpdateDataByRepairId},
    {"plans update process state", plans::sql::kUpdateProcessState},
    {"tempwork select id by task", tempwork::sql::kSelectIdByTask},
    {"tempwork insert task", tempwork::sql::kInsertTask},
    {"tempwork select task by id", tempwork::sql::kSelectTaskById},
    {"tempwork update task edit", tempwork::sql::kUpdateTaskEdit},
    {"tempwork update task approval", tempwork::sql::kUpdateTaskApproval},
    {"tempwork delete task", tempwork::sql::kDeleteTask},
};

// ---- listings: the count, the first page and a deep one --------------------------

struct PageCase {
  std::string_view name;
  std::int32_t index;
  std::int32_t count;
};
// Two page cases: the first page of ten rows, and page 1000 of fifty rows. The second makes the
// builder produce a page far from the start.
constexpr PageCase kPages[] = {{"first page", 1, 10}, {"deep page", 1000, 50}};

// Each listing gives three lines: its count statement, then one line for each entry in kPages.
// Only the page builder can refuse; the count statement is written as it is built.
void write_listing(Output& out, const std::string& name, const db::ListingSpec& listing, const db::Filter& filter) {
  out.write(name + " count", db::listing_count_statement(listing, filter));
  for (const PageCase& page : kPages) {
    db::Statement statement;
    const db::Result error = db::listing_page_statement(kSqlServer, listing, filter, page.index, page.count, statement);
    out.write(name + " " + std::string(page.name), error, statement);
  }
}

// Search texts: none, one with letters that have case (neutral ILIKE) and one
// without (neutral LIKE); SQL Server reads LIKE for both.
constexpr std::string_view kSearchTexts[] = {"", "Ab-1", "维修"};

// "" gives unfiltered, and "Ab-1" gives filtered by "Ab-1". The label is part of every name, so
// each search case gets its own name.
std::string label(std::string_view search) {
  return search.empty() ? "unfiltered" : "filtered by \"" + std::string(search) + "\"";
}

// ---- the plan views and workbooks ----------------------------------------------------

// Every filter of the request set to `search` (none when empty), dates included.
review::PlanListRequest plan_request(bool done, std::string_view search) {
  review::PlanListRequest request;
  request.done = done;
  // An empty search leaves every field at its default, so the filter builders take their
  // unfiltered path.
  if (search.empty()) return request;
  const std::string text(search);
  // The ID field gets a number and not the search text. Both dates get fixed values, so the date
  // conditions appear in every filtered case.
  request.id = "12";
  request.order_number = request.repairer = request.repair_state = request.regional_head = text;
  request.material_status = request.location = request.product_id = request.product_name = request.station = text;
  request.from_date = "2024-01-01";
  request.to_date = "2024-12-31";
  return request;
}

struct OperatorCase {
  std::string_view name;
  review::OperatorRow row;
};
// Four operator rows: a default row and three rows that differ in role and team. kOperators[1],
// the administrator, is the one used for the ordered cases below.
const OperatorCase kOperators[] = {
    {"no user row", {}},
    {"administrator", {true, session::kAdministratorRole, std::string(session::kOwnMaintenanceTeam)}},
    {"other role", {true, session::kOtherRole, std::string(session::kOnSiteTeam)}},
    {"ordinary user", {true, session::kOrdinaryUserRole, std::string(session::kOnSiteTeam)}},
};

// The orders of the open views: by ID, by committed date (confirmed
// repairs), by completion date, and descending by each sort label's column.
std::vector<std::string> open_orders() {
  // Three named orders, then one descending order for each of six sort keys: nine orders in all.
  std::vector<std::string> orders{std::string(plans::kNewestFirst), std::string(plans::kEarliestCommittedFirst),
                                  std::string(plans::kLatestCompletedFirst)};
  for (const plans::SortKey key : {plans::SortKey::Customer, plans::SortKey::RegionalHead, plans::SortKey::Repairer,
                                   plans::SortKey::RepairState, plans::SortKey::CommittedDate, plans::SortKey::Id}) {
    orders.push_back(plans::descending_by(key));
  }
  return orders;
}

void write_plan_page(Output& out, const std::string& name, const db::Filter& filter, std::string_view order,
                     plans::PageColumns columns) {
  // The listing spec and the name both use the order returned by tie_free_order, not the order as
  // given.
  const std::string total_order = plans::tie_free_order(order);
  write_listing(out, name + " by " + total_order, plans::plan_listing_spec(kSqlServer, total_order, columns), filter);
}

// For each of the three search texts, the four operators each give an open and a done plan
// listing, and then come the approved and not-approved process listings. That makes 3 × (4 × 2 +
// 2) = 30 pages, each three lines, so 90 lines before the ordered cases.
void write_plan_views(Output& out) {
  for (const std::string_view search : kSearchTexts) {
    for (const OperatorCase& op : kOperators) {
      const std::string name = "review plan listing, " + std::string(op.name) + ", " + label(search);
      write_plan_page(out, name + ", open",
                      review::plan_listing_filter(kSqlServer, plan_request(false, search), op.row), plans::kNewestFirst,
                      plans::PageColumns::Open);
      write_plan_page(out, name + ", done", review::plan_listing_filter(kSqlServer, plan_request(true, search), op.row),
                      plans::kLatestCompletedFirst, plans::PageColumns::Finished);
    }
    const std::string name = "review process listing, " + label(search);
    write_plan_page(out, name + ", approved", review::process_listing_filter(kSqlServer, plan_request(true, search)),
                    plans::kLatestCompletedFirst, plans::PageColumns::Approved);
    write_plan_page(out, name + ", not approved",
                    review::process_listing_filter(kSqlServer, plan_request(false, search)),
                    plans::kLatestCompletedFirst, plans::PageColumns::Open);
  }
  // One filter, the "Ab-1" search under the administrator, is shared by all nine orders, so only
  // the order changes between these cases.
  const db::Filter filter = review::plan_listing_filter(kSqlServer, plan_request(false, "Ab-1"), kOperators[1].row);
  for (const std::string& order : open_orders()) {
    write_plan_page(out, "review plan listing, ordered", filter, order, plans::PageColumns::Open);
  }
}

// Each workbook's selection is built from its own filter and column set. Every search and operator
// is crossed with two chunk positions: 4 × 3 × 4 × 2 = 96 statements.
void write_plan_workbooks(Output& out) {
  struct Workbook {
    std::string_view name;
    plans::SelectedColumns columns;
    // A plain function pointer, so only lambdas without captures fit. Each lambda adapts its
    // filter builder to the (request, operator) shape, even where the builder ignores one of them.
    db::Filter (*filter)(const review::PlanListRequest& request, const review::OperatorRow& op);
  };
  // The fee workbook ignores the operator, and the maintenance figures read only the request's
  // location.
  const Workbook workbooks[] = {
      {"fee workbook", plans::SelectedColumns::Data,
       [](const review::PlanListRequest& request, const review::OperatorRow&) {
         return review::fee_workbook_filter(request);
       }},
      {"line workbook", plans::SelectedColumns::DataLocation,
       [](const review::PlanListRequest& request, const review::OperatorRow& op) {
         return review::line_workbook_filter(kSqlServer, request, op);
       }},
      {"plan workbook", plans::SelectedColumns::DataLocationMcn,
       [](const review::PlanListRequest& request, const review::OperatorRow& op) {
         return review::plan_workbook_filter(kSqlServer, request, op);
       }},
      {"maintenance figures", plans::SelectedColumns::DataLocationWarn,
       [](const review::PlanListRequest& request, const review::OperatorRow& op) {
         return review::figures_filter(op, request.location);
       }},
  };
  for (const Workbook& workbook : workbooks) {
    for (const std::string_view search : kSearchTexts) {
      for (const OperatorCase& op : kOperators) {
        const db::Filter filter = workbook.filter(plan_request(false, search), op.row);
        const std::string name =
            "review " + std::string(workbook.name) + ", " + std::string(op.name) + ", " + label(search) + ", chunk ";
        // The first chunk has no bound, and a later chunk reads below ID 4321. Both shapes of the
        // chunk statement are checked.
        for (const std::optional<std::int32_t> below : {std::optional<std::int32_t>(), std::optional(4321)}) {
          db::Statement statement;
          const db::Result error =
              plans::selection_chunk_statement(kSqlServer, workbook.columns, filter, below, statement);
          out.write(name + (below ? "below an ID" : "from the newest"), error, statement);
        }
      }
    }
  }
}

// ---- the plans' own writes: the import's groups and the warning pass ----------------

// Distinct repair order numbers: the duplicate test asks each once.
std::vector<plans::RepairPlan> plans_numbered(std::size_t count) {
  // Default plans numbered upward from 100001. For example, count 2 gives repair IDs 100001 and
  // 100002, so no number repeats within a group.
  std::vector<plans::RepairPlan> group(count);
  std::int32_t number = 100000;
  for (plans::RepairPlan& plan : group) plan.repair_id = std::to_string(++number);
  return group;
}

void write_plan_storage(Output& out) {
  // A single plan and kMaxPlansPerInsert plans. The duplicate test and the insert are written at
  // both sizes.
  for (const std::size_t count : {std::size_t{1}, plans::kMaxPlansPerInsert}) {
    const std::vector<plans::RepairPlan> group = plans_numbered(count);
    const std::string size = std::to_string(count) + " plans";
    out.write("plans import duplicate test, " + size, plans::stored_repair_ids_statement(group));
    out.write("plans import insert, " + size,
              plans::insert_plans_statement(group, plans::encode_plans(group), "澄屿维保"));
  }
  // One ID and kMaxIdsPerWrite IDs, numbered 1 upward. Both sizes of the warning write are built.
  for (const std::size_t count : {std::size_t{1}, plans::kMaxIdsPerWrite}) {
    std::vector<std::int32_t> ids(count);
    for (std::size_t i = 0; i < count; ++i) ids[i] = static_cast<std::int32_t>(i + 1);
    out.write("plans warning write, " + std::to_string(count) + " ids", plans::warnings_statement(ids, 1));
  }
  for (const std::size_t rows : {std::size_t{1}, audit::kEntriesPerInsert}) {
    // The insert is fixed text, so its value count is given here at nine per row. For example, 2
    // rows give values 18.
    out.write("audit insert, " + std::to_string(rows) + " rows", audit::insert_entries_statement(rows),
              static_cast<std::int32_t>(rows * 9));
  }
  out.write("plans last id", plans::sql::kSelectLastPlanId);
  // The product insert wrapped by returning_id, with its two values.
  out.write("reference insert product returning its id",
            db::returning_id(db::Dialect::SqlServer, reference::sql::kInsertProduct), 2);
  out.write("plans ids after", plans::sql::kSelectPlanIdsAfter, 1);
}

// ---- temporary work ------------------------------------------------------------------

tempwork::TaskListRequest task_request(bool done, std::string_view search) {
  // done is always set. A search fills all seven text filters with the same text.
  tempwork::TaskListRequest request;
  request.done = done;
  if (search.empty()) return request;
  const std::string text(search);
  request.order_number = request.head = request.product_id = request.product_name = text;
  request.serial_number = request.repairer = request.repair_type = text;
  return request;
}

void write_tempwork(Output& out) {
  for (const std::string_view search : kSearchTexts) {
    for (const bool done : {false, true}) {
      const tempwork::TaskListRequest request = task_request(done, search);
      const std::string name = std::string(done ? "done" : "not done") + ", " + label(search);
      write_listing(out, "tempwork open listing, " + name, tempwork::task_listing_spec(),
                    tempwork::listing_filter(tempwork::Listing::Open, request));
      write_listing(out, "tempwork finished listing, " + name, tempwork::task_listing_spec(),
                    tempwork::listing_filter(tempwork::Listing::Finished, request));
    }
  }
  // The open listing's word for "no repairer", on E1 tasks only.
  tempwork::TaskListRequest nobody = task_request(false, "");
  // All other filters stay empty, so only the repairer word and the E1 flag shape this listing.
  nobody.repairer = "空";
  nobody.is_e1 = true;
  write_listing(out, "tempwork open listing, no repairer, E1", tempwork::task_listing_spec(),
                tempwork::listing_filter(tempwork::Listing::Open, nobody));

  // The task list workbook: the open listing's rows with their completion
  // dates, read in one page on SQL Server (see tempwork::reads_in_chunks).
  const db::Filter condition = tempwork::listing_filter(tempwork::Listing::Open, task_request(false, "Ab-1"));
  // A single case under task_list_spec: the open listing's filter with the "Ab-1" search.
  write_listing(out, "tempwork task list", tempwork::task_list_spec(), condition);

  for (const std::string_view search : kSearchTexts) {
    // The requests come from plan_request with done true. fee_selection_filter reads their order
    // number, product ID and dates, and adds the approved state.
    const db::Filter fees = tempwork::fee_selection_filter(plan_request(true, search));
    db::Statement statement;
    // No lower ID is given, so the first statement the builder makes for SQL Server is written,
    // whether that is a chunk or the whole ordered select.
    const db::Result error = tempwork::fee_selection_statement(kSqlServer, fees, std::nullopt, statement);
    out.write("tempwork fee statement, " + label(search), error, statement);
  }
}

// ---- reference data and users ----------------------------------------------------------

void write_reference(Output& out) {
  for (const std::string_view search : kSearchTexts) {
    const std::string text(search);
    // The same text goes into every field of both filters, and each filter feeds its listing and
    // its export statement.
    const reference::ProductFilter products{text, text};
    const reference::ProcessFilter processes{text, text, text};
    write_listing(out, "reference product listing, " + label(search), reference::kProductListing,
                  reference::product_conditions(products));
    write_listing(out, "reference process listing, " + label(search), reference::kProcessListing,
                  reference::process_conditions(processes));
    out.write("reference product export, " + label(search), reference::product_export_statement(kSqlServer, products));
    out.write("reference process export, " + label(search), reference::process_export_statement(kSqlServer, processes));
    out.write("reference process product numbers, " + label(search),
              reference::process_product_numbers_statement(text));
    out.write("reference repair states, " + label(search), reference::repair_states_statement(kSqlServer, text));
  }
}

// The user listing as session/users.cpp reads it.
void write_users(Output& out) {
  for (const std::string_view search : kSearchTexts) {
    write_listing(out, "session user listing, " + label(search), session::user_listing_spec(),
                  session::user_listing_filter(std::string(search)));
  }
}

// The trail's listing and workbook under every filter at once and under none.
void write_audit(Output& out) {
  // Every field of the trail request is set, and the upper date carries a time of day.
  audit::AuditRequest every{
      .entity = "sap", .entity_key = "P1", .by = "用户", .from = "2026-03-01", .to = "2026-03-02 12:00:00"};
  // Each request gives two statements: the workbook rows and the listing, both from the same
  // filter.
  for (const auto& [name, request] : {std::pair{"no filter", audit::AuditRequest{}}, {"every filter", every}}) {
    db::Filter filter;
    std::string error;
    const bool read = audit::selection_filter(request, filter, error);
    // A refusal from selection_filter is turned into an error carrying its message, so the
    // workbook case fails the program. The listing is still written with the filter as
    // selection_filter left it.
    out.write(std::string("audit workbook, ") + name, read ? db::Result{} : db::Result{db::Error{error, ""}},
              audit::audit_rows_statement(kSqlServer, filter));
    write_listing(out, std::string("audit listing, ") + name, audit::audit_listing_spec(), filter);
  }
}

void write_notify(Output& out) {
  db::Statement due;
  const db::Result error = notify::due_statement(kSqlServer, "2026-12-16T00:00:00.000Z", 16, due);
  out.write("notification due page", error, due);
  write_listing(out, "notification log, no filter", notify::log_listing_spec(), db::Filter{});
  db::Filter pending;
  pending.equals("state", std::string("pending"));
  write_listing(out, "notification log, by state", notify::log_listing_spec(), pending);
  // kSelectNoticeFieldsOfIds is completed here with three placeholders and the closing
  // parenthesis. That makes the statement for three IDs, written as fixed text with values -1.
  out.write("plan notice fields of 3 plans", std::string(plans::sql::kSelectNoticeFieldsOfIds) + "?, ?, ?)");
}

}  // namespace

// Fixed statements come first, then each group of built ones in turn. The exit status is 1 if any
// builder refused or standard output failed.
int main() {
  Output out;
  for (const Fixed& fixed : kFixedStatements) out.write(fixed.name, fixed.neutral);
  write_plan_views(out);
  write_plan_workbooks(out);
  write_plan_storage(out);
  write_tempwork(out);
  write_reference(out);
  write_users(out);
  write_audit(out);
  write_notify(out);
  std::cout.flush();
  // Checking the stream after the flush also catches a write that failed at the end, so a
  // truncated output never passes.
  return out.failed() || !std::cout ? 1 : 0;
}
