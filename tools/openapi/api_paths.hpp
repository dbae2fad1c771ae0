/*
 * Describes each HTTP path the API document lists as one ApiPath row in kApiPaths. A row joins the
 * path string, the handler function and its name, a group tag, a ReplyForm and two schema
 * builders. The table holds no schemas. A reader of kApiPaths passes its Schemas object to a row's
 * request and reply pointers, and request_of and reply_of hand the record type to Schemas::ref
 * with the side flag. ZU_HANDLER spells the handler once for both its address and its name, so the
 * two cannot drift apart, and it is undefined again after the table. Rows with a null schema
 * pointer carry no JSON on that side.
 */
#pragma once
// The API document's table of paths: for each route, in route table order,
// its handler (checked against the service's own route table), the records
// its body and its reply are decoded into and encoded from, and the words
// that go with it. The schemas themselves come from the records.
#include <array>
#include <string_view>

#include "audit/handlers.hpp"
#include "audit/records.hpp"
#include "exports/download.hpp"
#include "exports/records.hpp"
#include "figures/handlers.hpp"
#include "figures/records.hpp"
#include "handler/handler.hpp"
#include "handler/replies.hpp"
#include "notify/handlers.hpp"
#include "notify/records.hpp"
#include "plans/handlers.hpp"
#include "plans/records.hpp"
#include "reference/handlers.hpp"
#include "reference/records.hpp"
#include "review/handlers.hpp"
#include "review/plan_workbook.hpp"
#include "review/records.hpp"
#include "schemas.hpp"
#include "session/login_handlers.hpp"
#include "session/menu.hpp"
#include "session/records.hpp"
#include "session/user_handlers.hpp"
#include "tempwork/handlers.hpp"
#include "tempwork/records.hpp"

namespace zu::openapi {

// How a path answers.
enum class ReplyForm {
  // Used by 40 of the 51 rows, and every one of them sets both schema pointers. Failures still
  // answer in this form: the descriptions give the result codes, such as `r` = -1 or `data` null,
  // inside the same reply record. For example, /u_zu/login decodes session::LoginRequest and
  // encodes session::LoginReply.
  Json,      // the reply record as JSON text
  // Nine rows use this form, all with reply_of<exports::ExportFileReply> and a request schema.
  // Each reply names a file that is fetched later through the Download row /u_zu/download_file.
  // Several descriptions say that a failed selection or session ends with an empty body instead of
  // the record, so a reader of this form has to allow both outcomes.
  Export,    // download_file_Resp, or an empty body when the handler says so
  // Only the /test row uses this form. It is also the only row whose handler is null, so any code
  // that calls handler must branch on this form first, or it calls a null pointer.
  Test,      // the liveness probe: what the route table's /test answers
  // Only /u_zu/download_file uses this form. Both of its schema pointers are null because its
  // description takes the file name from a form value or the query string, not from a JSON body.
  Download,  // the bytes of an export file
};

using Handler = http::Response (*)(const handler::Call&);
using SchemaOf = Node (*)(Schemas&);

// One row per documented path, initialised positionally inside kApiPaths. The order of the fields
// below is therefore the order that every one of the 51 initializers follows: inserting or moving
// a field shifts every row. All members are non-owning views or plain function pointers, so
// copying a row copies no text.
struct ApiPath {
  // The route string, such as "/test" or "/u_zu/get_p". Every view in the table points at a string
  // literal, and literals have static storage duration, so the views never dangle. The path is not
  // derived from the operation: "/u_zu/postRs" carries the operation "post_rs".
  std::string_view path;
  // Filled by the first half of ZU_HANDLER as &ns::name. A handler whose signature is not exactly
  // http::Response(const handler::Call&) does not convert to Handler, and that row fails to
  // compile.
  Handler handler;  // null only for /test, whose handler is private to the route table
  // Filled by the second half of ZU_HANDLER, the stringized function name, so renaming a handler
  // function also renames its operation. Examples: "Login" for /u_zu/login and "LoginOut" for
  // /u_zu/loginOut. The /test row writes "test" by hand because it has no handler to name.
  std::string_view operation;
  // The group a path is listed under. The table uses ten values: "service", "sessions",
  // "reference", "exports", "plans", "review", "tempwork", "audit", "figures" and "notify". Each
  // row chooses its tag, so the tag does not follow the handler's namespace:
  // review::export_zu_plan is tagged "exports" and tempwork::export_zu_plan_processes is tagged
  // "tempwork".
  std::string_view tag;
  // Counts over the table: 40 Json rows, 9 Export rows, 1 Test row and 1 Download row. The form
  // agrees with the pointers below: Test and Download rows have both schema pointers null, and
  // Json and Export rows have both set.
  ReplyForm form;
  // Set to an instantiation of request_of<T> everywhere except /test and /u_zu/download_file. One
  // record can serve several rows: review::PlanListRequest is the body of six paths, including the
  // temporary work fee export whose handler lives in tempwork. Each row's pointer goes to
  // Schemas::ref again when it is called.
  SchemaOf request;  // null: no JSON body
  // Set to reply_of<T> everywhere except the same two rows. CommonReply answers thirteen write
  // paths, and exports::ExportFileReply answers all nine Export rows. For those rows the record
  // describes the success body only, since an empty body carries no record.
  SchemaOf reply;    // null: no JSON reply
  // A one-line title in plain English, such as "Liveness probe" or "Log in and open a session".
  std::string_view summary;
  // Longer text written in Markdown. Backticks mark field names, "\n\n" separates paragraphs, and
  // lines starting with "- " list result codes. The compiler joins adjacent literals into one
  // literal, so each description is a single view. Quoted Chinese strings are the service's own
  // values, copied verbatim.
  std::string_view description;
};

// Constrained by json::Record, so naming it with a type that does not satisfy the concept fails at
// compile time. The table never calls it: writing request_of<T> without parentheses names a
// function of type Node(Schemas&), which converts to SchemaOf and is stored in the row.
template <json::Record T>
Node request_of(Schemas& schemas) {
  // The flag kInRequest tells Schemas::ref that the record sits in a request body. The Node
  // returned is whatever ref builds for that side.
  return schemas.ref<T>(kInRequest);
}

// Mirrors request_of and differs only in the flag it passes. The compiler does not catch a row
// that puts request_of in the reply slot or the other way round, because both have the same type.
template <json::Record T>
Node reply_of(Schemas& schemas) {
  // The flag kInReply marks the record as the encoded reply side for Schemas::ref.
  return schemas.ref<T>(kInReply);
}

// Expands to two initializers, the handler's address and its stringized name, which fill handler
// and operation in turn. Those two fields must therefore stay adjacent and in that order. For
// example, ZU_HANDLER(reference, post_rs) becomes &reference::post_rs, "post_rs", without the
// namespace, because # stringizes only the name token.
#define ZU_HANDLER(ns, name) &ns::name, #name

// As an inline variable, this is one object shared by every translation unit that includes the
// header. The size 51 equals the number of rows. Adding a row without raising the size fails to
// compile. Removing one without lowering it leaves the last element value-initialised: empty path,
// null handler and schemas, and form Json, the enumerator with value 0. The double braces open the
// std::array and then its inner built-in array.
inline const std::array<ApiPath, 51> kApiPaths = {{
    {"/test", nullptr, "test", "service", ReplyForm::Test, nullptr, nullptr, "Liveness probe",
     "Reads no body and checks no session. Answers the one-character JSON body `3` and, as the only path "
     "that does, the two CORS headers below. Every method gets the same answer; standard output receives "
     "the line \"recv test req\"."},

    // ---- sessions ---------------------------------------------------------------------------
    {"/u_zu/login", ZU_HANDLER(session, Login), "sessions", ReplyForm::Json, request_of<session::LoginRequest>,
     reply_of<session::LoginReply>, "Log in and open a session",
     "Checks the user name and password against the user accounts and opens a session. The reply's `uuid` "
     "is the session identifier: send it as `opuser_uuid` (with the user name as `opuser`) in every later "
     "request, and keep the session alive with `/u_zu/refreshUser` every few seconds.\n\n"
     "Result `r`:\n"
     "- `0`: logged in; `uuid`, `roleid`, `did` and `loc` are filled (`loc` reads \"澄屿维保\" when the "
     "account has no location). An earlier session of the same user stops passing the checks at once.\n"
     "- `1`: the user still holds a live session (refreshed less than 6 seconds ago); the password was not "
     "compared and nothing changed.\n"
     "- `-1`: no such user, a wrong password, or the account could not be read; also, without a look at "
     "the password, while the account or the client's address is held back after repeated wrong passwords "
     "(settings `login_account_failures`, `login_address_failures`: the delays start at "
     "`login_first_delay_ms` and double with each further wrong password up to `login_max_delay`).\n\n"
     "`url` is \"main.html\" in every reply; `uuid`, `roleid`, `did` and `loc` are empty or 0 unless `r` "
     "is 0. A password still stored in plain text from before is replaced by its salted hash after the "
     "first successful login with it."},
    {"/u_zu/loginOut", ZU_HANDLER(session, LoginOut), "sessions", ReplyForm::Json, request_of<session::LogoutRequest>,
     reply_of<CommonReply>, "Log out",
     "Answers `r` = 0 and changes nothing: the session simply stops passing the operator checks about 7 "
     "seconds after its last refresh, once the front-end stops refreshing it."},
    {"/u_zu/refreshUser", ZU_HANDLER(session, refreshUser), "sessions", ReplyForm::Json,
     request_of<session::RefreshRequest>, reply_of<CommonReply>, "Keep a session alive",
     "Restarts the session's windows. The front-end calls it every few seconds while the user is "
     "active.\n\n"
     "Result `r`:\n"
     "- `0`: refreshed; the session passes the operator checks again.\n"
     "- `-1`: no session for this user, another identifier, or the session expired (not refreshed for 25 "
     "seconds): only a new login helps."},
    {"/u_zu/getMenu", ZU_HANDLER(session, getMenu), "sessions", ReplyForm::Json, request_of<session::MenuRequest>,
     reply_of<session::MenuReply>, "Navigation menu of the user",
     "The menu groups the front-end shows, by the user's role. This request names its user with `username` "
     "and `uuid` (the login's identifier) instead of the operator fields; that session must be online.\n\n"
     "Groups, in reply order: \"计划管理\" (index \"2\") for everybody, with the entries \"/scb\", \"/mr\" "
     "(only for administrators and the built-in reviewer \"用户丙\") and \"/tw\"; then, for administrators "
     "only, \"用户管理\" (index \"1\", entry \"/user\") and \"数据管理\" (index \"3\", entries \"/pf\" and "
     "\"/rsm\"). `classname` is always empty and every `key` equals its `index`.\n\n"
     "`data` is null when the session is not online or the account could not be read."},
    {"/u_zu/getUsers", ZU_HANDLER(session, getUsers), "sessions", ReplyForm::Json, request_of<session::UserListRequest>,
     reply_of<session::UserListReply>, "List user accounts (administrators)",
     "One page of the user accounts, by identifier ascending; `id` keeps the accounts whose user name "
     "contains it. Only an online administrator may list.\n\n"
     "`password` is always empty and `departmentid` always 0 in the reply. An operator who is not an "
     "online administrator gets `data` null and `total` 0; a failed count gives the same, a failed page "
     "statement (for example `index` 0) `total` with `data` null."},
    {"/u_zu/postUser", ZU_HANDLER(session, postUser), "sessions", ReplyForm::Json,
     request_of<session::UserWriteRequest>, reply_of<session::UserWriteReply>,
     "Add, edit or delete a user account (administrators)",
     "`oper_type` 1 adds an account, 2 edits the account `id`, 3 deletes the account `id`. The role id is "
     "derived from `role`: \"管理员\" gives 1 (administrator), \"普通用户\" 2, any other text 3. Passwords "
     "are stored as salted hashes; an edit with an empty `password` keeps the stored one. `state` is not "
     "used: every write stores an empty state and department id 0.\n\n"
     "Result `r`:\n"
     "- `0`: done (also when no account has that `id`).\n"
     "- `1`: the user name belongs to another account (an add, or an edit that renames onto it); nothing "
     "was written.\n"
     "- `-1`: the operator is not an online administrator, `oper_type` is none of 1 to 3, `id` is 0 for an "
     "edit or deletion, a new password is shorter than the setting `password_min_length` (8 characters by "
     "default), the password could not be hashed, or the statement failed."},

    // ---- products, repair plans, exports: in route table order -------------------------------
    {"/u_zu/get_p", ZU_HANDLER(reference, get_p), "reference", ReplyForm::Json,
     request_of<reference::ProductListRequest>, reply_of<reference::ProductListReply>, "List products",
     "One page of the product catalogue, newest first (by identifier descending). `p_id` and `p_name` keep "
     "the products whose number and name contain them.\n\n"
     "A refused operator or a failed count gets `data` null and `total` 0; a failed page statement (for "
     "example `index` 0) gets `total` with `data` null."},
    {"/u_zu/post_p", ZU_HANDLER(reference, post_p), "reference", ReplyForm::Json,
     request_of<reference::ProductWriteRequest>, reply_of<reference::WriteReply>, "Add or edit a product",
     "`oper_type` 1 adds the product `p_id`/`p_name`; 2 changes the number and name of the product `id` "
     "(without a test for a duplicate number).\n\n"
     "Result `r`:\n"
     "- `0`: done (an edit of an `id` that does not exist also answers 0).\n"
     "- `1`: adding a product number that already exists; nothing was written.\n"
     "- `-1`: refused operator, `id` 0 for an edit, any other `oper_type`, or the statement failed."},
    {"/u_zu/del_p", ZU_HANDLER(reference, del_p), "reference", ReplyForm::Json,
     request_of<reference::ProductDeleteRequest>, reply_of<reference::DeleteReply>, "Delete products",
     "Deletes the products named by the `id` of each element of `ids`, in order (the other fields of the "
     "elements are not used).\n\n"
     "Result `r`: `0` all deleted (also for an empty or null list and for identifiers that match nothing); "
     "`-1` refused operator, or a deletion failed: the deletions before it stay done."},
    {"/u_zu/import_p", ZU_HANDLER(reference, import_p), "reference", ReplyForm::Json,
     request_of<reference::ProductImportRequest>, reply_of<reference::ImportReply>, "Import products",
     "Stores the products of `data` in order: a product number that exists updates that product (the "
     "newest one, when the number occurs twice), a new one is added. One product import runs at a "
     "time.\n\n"
     "Result `r`:\n"
     "- `0`: every record stored (also for an empty or null list).\n"
     "- `1`: another product import is running; the body was not read and nothing changed.\n"
     "- `-1`: refused operator, or a statement failed: the records before it stay written."},
    {"/u_zu/export_sap", ZU_HANDLER(reference, export_sap), "reference", ReplyForm::Export,
     request_of<reference::ProductListRequest>, reply_of<exports::ExportFileReply>, "Export products as CSV",
     "Writes the products that match `p_id` and `p_name` (oldest first; `index` and `count` are ignored) "
     "to a CSV export file and answers its name; fetch it with `/u_zu/download_file`. The file is UTF-8 "
     "with a byte-order mark, lines end with a line feed, and holds the heading \"产品编号\",\"产品名称\" "
     "and one line per product.\n\n"
     "A refused operator, or a select that fails, still gets a file: it holds the byte-order mark alone. "
     "When the export file cannot be created (no export directory, or the export store is full) the reply "
     "is an empty body."},
    {"/u_zu/download_file", ZU_HANDLER(exports, download_file), "exports", ReplyForm::Download, nullptr, nullptr,
     "Fetch an export file",
     "The bytes of the export file named by the form value `id` (the `fileId` of an export's reply), "
     "taken from a URL-encoded form body (POST, PUT or PATCH with that content type) or else from the "
     "query string. No JSON body and no session: the file name is the only key. Export files are deleted "
     "a minute or a few minutes after their export started."},
    {"/u_zu/get_process", ZU_HANDLER(reference, get_process), "reference", ReplyForm::Json,
     request_of<reference::ProcessListRequest>, reply_of<reference::ProcessListReply>, "List standard processes",
     "One page of the standard process catalogue, newest first. `p_id`, `p_name` and `process_name` keep "
     "the rows that contain them.\n\n"
     "A refused operator or a failed count gets `data` null and `total` 0; a failed page statement gets "
     "`total` with `data` null."},
    {"/u_zu/import_process", ZU_HANDLER(reference, import_process), "reference", ReplyForm::Json,
     request_of<reference::ProcessImportRequest>, reply_of<reference::ImportReply>, "Import standard processes",
     "Stores the rows of `data` in order, each known by its pair (`p_id`, `process_name`): an existing "
     "pair is updated (also its `p_name` and `process_t`), a new one added. One process import runs at a "
     "time.\n\n"
     "Result `r`: `0` every record stored; `1` another process import is running (body not read, nothing "
     "changed); `-1` refused operator, or a statement failed (the records before it stay written)."},
    {"/u_zu/update_process", ZU_HANDLER(reference, update_process), "reference", ReplyForm::Json,
     request_of<reference::ProcessUpdateRequest>, reply_of<reference::WriteReply>, "Edit a standard process",
     "Sets `process_name` and `process_t` of the catalogue row `data.id`; its product number and name do "
     "not change.\n\n"
     "Result `r`: `0` done (also when no row has that identifier); `-1` refused operator, `data.id` 0, or "
     "the update failed."},
    {"/u_zu/del_process", ZU_HANDLER(reference, del_process), "reference", ReplyForm::Json,
     request_of<reference::ProcessDeleteRequest>, reply_of<reference::DeleteReply>, "Delete standard processes",
     "Deletes the catalogue rows named by the `id` of each element of `ids`, in order.\n\n"
     "Result `r`: `0` all deleted (also for an empty list); `-1` refused operator, or a deletion failed "
     "(the deletions before it stay done)."},
    {"/u_zu/import_zu_plan", ZU_HANDLER(plans, import_zu_plan), "plans", ReplyForm::Json,
     request_of<plans::PlanImportRequest>, reply_of<CommonReply>, "Import repair plans",
     "Stores the plans of `plan` in order. A plan whose repair order number (`repair_id`) is already "
     "stored stops the batch (also a number repeated inside the batch). `recv_date` and `dispath_date` "
     "are normalised to year/month/day with two-digit month and day (2023-5-1 becomes 2023/05/01). Each "
     "plan is stored under the importing operator's own location, whatever its `Location` says, with "
     "warning flag 0. One plan import runs at a time.\n\n"
     "Result `r`:\n"
     "- `0`: every plan stored (also for an empty or null list).\n"
     "- `1`: another plan import is running; the body was not read and nothing changed.\n"
     "- `2`: a plan's repair order number exists; `context` reads \"维修订单号（NUMBER）已存在\". The plans "
     "before it stay stored, the ones after it were not looked at.\n"
     "- `-1`: refused operator, or a statement failed (the plans before it stay stored)."},
    {"/u_zu/get_zu_plan", ZU_HANDLER(review, get_zu_plan), "review", ReplyForm::Json,
     request_of<review::PlanListRequest>, reply_of<review::PlanListReply>, "List repair plans",
     "One page of repair plans: the open ones (`if_done` false: not \"维修完成\" and not \"不维修\") or the "
     "finished ones (`if_done` true).\n\n"
     "Filters, each only when given, contain-matching: `id`, `rid` (repair order number), `repairer`, "
     "`rs`, `regional_head`, `ms`, `pid`, `pname`, `station`; `location` is honoured for administrators "
     "(role 1) and role 3 only, every other operator sees only the plans of their own location (an "
     "operator without an account sees none). `bt` and `et` are not used here.\n\n"
     "Order: finished plans by `acd` descending, each page then regrouped into runs of the same "
     "`repairer`, each run by `ccd` descending. Open plans by the column that `sort_field` names "
     "descending (\"客户名称\" customer, \"负责人\" person in charge, \"维修人员\" repairer, \"维修状态\" "
     "repair state, \"承诺完成日期\" committed completion date, anything else the identifier); without "
     "`sort_field`, `rs` exactly \"确认维修\" orders by `ccd` ascending, otherwise newest first.\n\n"
     "Display form of each plan: `recv_date`, `dispath_date`, `rqd`, `rod`, `acd`, `mcd` and `doi` lose "
     "their first two characters (2024-05-06 becomes 24-05-06), `ccd` becomes YY/MM/DD, `overdue` is "
     "computed from those two, `plan_data` is [] rather than null, `mcn` and (open listing) `if_warn` come "
     "from their columns (`if_warn` 0 in the finished listing).\n\n"
     "A refused operator or a failed count gets `data` null and `total` 0; a failed page statement gets "
     "`total` with `data` null."},
    {"/u_zu/update_zu_plan_ex", ZU_HANDLER(plans, update_zu_plan_ex), "plans", ReplyForm::Json,
     request_of<plans::PlanUpdateRequest>, reply_of<CommonReply>, "Edit a repair plan",
     "Replaces the stored plan `data.id` by the record sent, whole, then recomputes `overdue`, `quotation` "
     "(working days from `dispath_date` to `rqd`, or \"未报价\"), `if_warn` and `total_work_time`. For "
     "plans of the company's own maintenance team the plan's process rows for line review are rebuilt in "
     "the same step. An administrator may edit any plan; anybody else only a plan they take part in (its "
     "`repairer` or a line's `produce_user`) that is not yet approved. Edits, approvals, line approvals and "
     "removals of one plan run one after the other.\n\n"
     "Result `r`:\n"
     "- `0`: written, or no plan has that `id` (nothing written).\n"
     "- `1`: an ordinary user who is not a participant of the stored plan, or the stored plan is already "
     "\"已审核\"; nothing written.\n"
     "- `-1`: refused operator, `data.id` 0, the stored plan or the working-day calendar could not be "
     "read, or a write failed."},
    {"/u_zu/update_zu_plan_ex1", ZU_HANDLER(plans, update_zu_plan_ex1), "plans", ReplyForm::Json,
     request_of<plans::PlanUpdateRequest>, reply_of<CommonReply>, "Approve a whole repair plan",
     "Marks the plan `data.id` and all its process lines \"已审核\". The lines become those of the record "
     "sent (each marked approved) and `total_work_time` is computed from them; every other field keeps its "
     "stored value. Administrators, the built-in reviewer \"用户丙\" and the participants of the stored "
     "plan (its repairer and the people of its stored lines) may approve.\n\n"
     "Result `r`:\n"
     "- `0`: approved, or no plan has that `id` (nothing written).\n"
     "- `1`: the operator may not approve this plan.\n"
     "- `-1`: refused operator, `data.id` 0, the stored plan could not be read or its stored record does "
     "not decode (it is never overwritten then), or the write failed."},
    {"/u_zu/remove_zu_plan", ZU_HANDLER(plans, remove_zu_plan), "plans", ReplyForm::Json,
     request_of<plans::RemoveRequest>, reply_of<CommonReply>, "Delete a repair plan (administrators)",
     "Deletes the plan `id`. Its process rows for line review stay.\n\n"
     "Result `r`: `0` deleted (also when no plan has that `id`); `1` the operator is not an administrator "
     "(tested before `id`); `-1` refused operator, `id` 0, or the delete failed."},
    {"/u_zu/export_zu_plan", ZU_HANDLER(review, export_zu_plan), "exports", ReplyForm::Export,
     request_of<review::PlanListRequest>, reply_of<exports::ExportFileReply>, "Export repair plans as a workbook",
     "Writes every plan of the listing's selection (`if_done`, `id`, `rid`, `repairer`, `rs`, "
     "`regional_head`, `ms`, `pid`, `pname`, and `acd` from `bt` to `et` compared as text) to a workbook "
     "of 26 columns, newest first, and answers its name. Only administrators choose a `location`; every "
     "other operator gets the plans of their own location. Dates are written as stored; the material task "
     "becomes a link into the issue tracker.\n\n"
     "An invalid session, or a selection that fails, ends the request with an empty body and no file."},
    {"/u_zu/get_p_id_options", ZU_HANDLER(reference, get_p_id_options), "reference", ReplyForm::Json,
     request_of<reference::ProductNumberOptionsRequest>, reply_of<reference::ProductNumberOptionsReply>,
     "Product numbers of the process catalogue",
     "The distinct product numbers of the standard process catalogue that contain `p_like_id` (all of "
     "them when it is empty), in no particular order. `data` is null when there are none or the operator "
     "is refused."},
    {"/u_zu/get_p_name", ZU_HANDLER(reference, get_p_name), "reference", ReplyForm::Json,
     request_of<reference::ProductNameRequest>, reply_of<reference::ProductNameReply>,
     "Product name of a product number",
     "The product name the standard process catalogue gives for the product number `p_id` (one of them, "
     "when the catalogue gives several). Empty when there is none, when `p_id` is empty, when the "
     "statement fails or the operator is refused."},
    {"/u_zu/get_zu_username", ZU_HANDLER(session, get_zu_username), "sessions", ReplyForm::Json,
     request_of<session::StaffNamesRequest>, reply_of<session::StaffNamesReply>, "Names of the maintenance staff",
     "The user names of the staff of `location`: everybody for an empty `location`; \"现场维保\" the "
     "on-site team; \"澄屿维保\" the own maintenance team (accounts without a location included); any "
     "other value nobody. Built-in accounts and accounts of role 3 are never listed. `data` is null when "
     "nobody is left or the operator is refused."},
    {"/u_zu/cal_completion_date", ZU_HANDLER(plans, cal_completion_date), "plans", ReplyForm::Json,
     request_of<plans::CompletionDateRequest>, reply_of<plans::CompletionDateReply>, "Committed completion date",
     "The date reached after `days` working days from `bt`, as YYYY/MM/DD. A working day is Monday to "
     "Friday unless the holiday calendar declares it a day off, or any day it declares a working day; the "
     "start day itself is never counted.\n\n"
     "`days` that is not a whole number, or not positive, gives `bt` itself (its \"-\" written as \"/\"). "
     "A `bt` that is not a date in the form YYYY-MM-DD or YYYY/MM/DD counts from 0001/01/01. "
     "`completion_date` is empty, the only sign of a failure, for a refused operator, an empty `bt`, a "
     "calendar that cannot be read, or a date past 9999-12-31."},
    {"/u_zu/get_rs", ZU_HANDLER(reference, get_rs), "reference", ReplyForm::Json,
     request_of<reference::RepairStateListRequest>, reply_of<reference::RepairStateListReply>, "List repair states",
     "The repair states, most recently added first; `state` keeps those whose text contains it. `data` is "
     "null when there are none, the select fails or the operator is refused."},
    {"/u_zu/postRs", ZU_HANDLER(reference, post_rs), "reference", ReplyForm::Json,
     request_of<reference::RepairStateWriteRequest>, reply_of<CommonReply>, "Add, rename or delete a repair state",
     "`oper_type` 1 adds the state `rs` (the same text may be added twice); 2 renames the state `id` to "
     "`rs` (nothing happens for `id` 0); 3 deletes the state `id`; any other value does nothing.\n\n"
     "Result `r`: `0` done, or nothing to do; `-1` refused operator, or the statement failed."},
    {"/u_zu/get_p_process_options", ZU_HANDLER(reference, get_p_process_options), "reference", ReplyForm::Json,
     request_of<reference::ProcessOptionsRequest>, reply_of<reference::ProcessOptionsReply>,
     "Standard processes of a product",
     "The catalogue rows of the product number `pid` (exactly), newest first. `data` is null when `pid` is "
     "empty, there are none, or the operator is refused."},
    {"/u_zu/export_plan_process", ZU_HANDLER(review, export_plan_process), "review", ReplyForm::Export,
     request_of<review::PlanListRequest>, reply_of<exports::ExportFileReply>,
     "Export the process lines of repair plans",
     "Writes the process lines of the plans that the repair plan listing's filters select (`if_done`, "
     "`id`, `rid`, `repairer`, `rs`, `regional_head`, `ms`, `pid`, `pname`; no `station`), newest plan "
     "first, one row per line with 8 columns and no fees. Only administrators choose a `location`; every "
     "other operator, role 3 included, gets their own location.\n\n"
     "An invalid session, or a selection that fails, ends the request with an empty body and no file."},
    {"/u_zu/get_processes", ZU_HANDLER(review, get_processes), "review", ReplyForm::Json,
     request_of<review::PlanListRequest>, reply_of<review::PlanListReply>, "List finished plans for line review",
     "The reviewers' list: finished plans (\"维修完成\" or \"不维修\") of the company's own maintenance team, "
     "already approved as a whole (`if_done` true) or not yet (`if_done` false), with their process "
     "lines.\n\n"
     "Filters: `id`, `rid`, `repairer`, `rs`, `regional_head`, `ms`, `station`, and for the not-approved "
     "list also `pid` and `pname`; `location`, `bt` and `et` are ignored. Order: approved plans by `acd` "
     "descending; the others by the `sort_field` column as in `/u_zu/get_zu_plan`, else by `acd` "
     "descending. Plans are in the listing's display form; an empty `state` reads \"未审核\" in the "
     "not-approved list.\n\n"
     "A refused operator or a failed count gets `data` null and `total` 0; a failed page statement gets "
     "`total` with `data` null."},
    {"/u_zu/export_processes", ZU_HANDLER(review, export_processes), "review", ReplyForm::Export,
     request_of<review::PlanListRequest>, reply_of<exports::ExportFileReply>, "Export the process fee workbook",
     "Writes every process line of the approved plans of the company's own maintenance team with its "
     "labour fee (times × hours × 25) in 11 columns, then three empty rows and each person's total fee. "
     "Filters: `rid`, `repairer` (plans in which that person did a process), `pid`, and `acd` from `bt` to "
     "`et` compared as text.\n\n"
     "An invalid session, or a selection that fails, ends the request with an empty body and no file."},
    {"/u_zu/approval_provesses", ZU_HANDLER(review, approval_provesses), "review", ReplyForm::Json,
     request_of<review::LineApprovalRequest>, reply_of<CommonReply>,
     "Approve one process line, or take the approval back",
     "Sets the `state` of the lines `serial_id` of the plan with repair order number `rid` to \"已审核\" "
     "(or empty when `undo` is true), and the review row `id` to \"已审核\" (or \"未审核\"). Any online "
     "operator may approve. Runs one after the other with edits and approvals of the same plan.\n\n"
     "Result `r`:\n"
     "- `0`: done, or no plan has that repair order number (nothing changed).\n"
     "- `-1`: refused operator, `id` 0, the plan could not be read or its stored record does not decode "
     "(it is never overwritten then), or an update failed."},
    {"/u_zu/export_base_processes", ZU_HANDLER(reference, export_base_processes), "reference", ReplyForm::Export,
     request_of<reference::ProcessListRequest>, reply_of<exports::ExportFileReply>,
     "Export the standard process catalogue",
     "Writes the catalogue rows that match `p_id`, `p_name` and `process_name` (newest first; `index` and "
     "`count` are ignored) to a workbook of 4 columns and answers its name.\n\n"
     "A refused operator, or a select that fails, gets an empty body. When the export file cannot be "
     "created the failure is logged and the reply still names the file, which then cannot be fetched."},

    // ---- temporary work -----------------------------------------------------------------------
    {"/u_zu/import_zu_temp_plan", ZU_HANDLER(tempwork, import_zu_temp_plan), "tempwork", ReplyForm::Json,
     request_of<tempwork::TaskImportRequest>, reply_of<CommonReply>, "Import temporary work tasks",
     "Stores the tasks of `plan` in order. Only the users of the setting `temp_work_importers` may import. "
     "A task whose (`return_task`, `p_id`, `p_serial`) is already stored stops the batch, unless it is day "
     "work (`rt` \"天工\"). `recv_date` is normalised like a plan's; `if_e1_str` \"是\" sets `if_e1`. One "
     "temporary work import runs at a time.\n\n"
     "Result `r`:\n"
     "- `0`: every task stored (also for an empty or null list).\n"
     "- `1`: another temporary work import is running; the body was not read and nothing changed.\n"
     "- `2`: a task exists; `context` reads \"维修任务（RETURN_TASK,P_ID,P_SERIAL）已存在\". The tasks before "
     "it stay stored.\n"
     "- `-1`: refused operator, an operator who may not import, or a statement failed (the tasks before it "
     "stay stored)."},
    {"/u_zu/get_zu_temp_plan", ZU_HANDLER(tempwork, get_zu_temp_plan), "tempwork", ReplyForm::Json,
     request_of<tempwork::TaskListRequest>, reply_of<tempwork::TaskListReply>, "List temporary work",
     "One page of open tasks (`if_done` false) or done tasks (`if_done` true), by `acd` descending. "
     "`if_e1` true keeps the tasks moved into the E1 store. Contain-filters: `rid` (return task), `head`, "
     "`p_id`, `p_name`, `p_serial`, `repairer` (exactly \"空\" keeps the tasks without a repairer), `rt`; "
     "`id` is not used.\n\n"
     "Each task: `id` from its row, `recv_date` and `acd` without their first two characters, `plan_data` "
     "[] rather than null, `if_e1_str` \"是\" or \"否\" from `if_e1`.\n\n"
     "A refused operator or a failed count gets `data` null and `total` 0; a failed page statement gets "
     "`total` with `data` null."},
    {"/u_zu/update_zu_temp_plan", ZU_HANDLER(tempwork, update_zu_temp_plan), "tempwork", ReplyForm::Json,
     request_of<tempwork::TaskUpdateRequest>, reply_of<CommonReply>, "Edit a temporary work task",
     "Replaces the stored task `data.id` by the record sent, whole, and recomputes `total_work_time`. A "
     "non-empty `acd` sets `if_do` to 1, and for day work (`rt` \"天工\") also approves the task. An "
     "administrator may edit any task; anybody else only a task they take part in (its stored `repairer` "
     "or a stored line's `produce_user`) that is not yet approved. Edits, approvals and removals of one "
     "task run one after the other.\n\n"
     "Result `r`:\n"
     "- `0`: written, or no task has that `id` (nothing written).\n"
     "- `1`: the operator may not change this task, or it is already \"已审核\".\n"
     "- `-1`: refused operator, `data.id` 0, the stored task could not be read, its stored record does not "
     "decode (for an operator other than an administrator), or the write failed."},
    {"/u_zu/remove_zu_temp_plan", ZU_HANDLER(tempwork, remove_zu_temp_plan), "tempwork", ReplyForm::Json,
     request_of<tempwork::RemoveRequest>, reply_of<CommonReply>, "Delete a temporary work task (administrators)",
     "Deletes the task `id`.\n\n"
     "Result `r`: `0` deleted (also when no task has that `id`); `1` the operator is not an administrator "
     "(tested before `id`); `-1` refused operator, `id` 0, or the delete failed."},
    {"/u_zu/export_zu_temp_plan", ZU_HANDLER(tempwork, export_zu_temp_plan), "tempwork", ReplyForm::Export,
     request_of<tempwork::TaskListRequest>, reply_of<exports::ExportFileReply>, "Export temporary work as a workbook",
     "Writes the tasks that `/u_zu/get_zu_temp_plan` would list for the same filters (at most 100,000; "
     "`index` and `count` are ignored) to a workbook of 17 columns, in the listing's order and form; "
     "return tasks, self-check records and material tasks become links into the issue tracker.\n\n"
     "An invalid session ends the request with an empty body and no file."},
    {"/u_zu/get_zu_temp_plan_fin", ZU_HANDLER(tempwork, get_zu_temp_plan_fin), "tempwork", ReplyForm::Json,
     request_of<tempwork::TaskListRequest>, reply_of<tempwork::TaskListReply>, "List done temporary work for review",
     "One page of done tasks, approved (`if_done` true) or not yet (`if_done` false), by `acd` descending. "
     "Filters as in `/u_zu/get_zu_temp_plan` except that `if_e1` is not used and `repairer` has no "
     "special value. An empty `state` reads \"未审核\".\n\n"
     "A refused operator or a failed count gets `data` null and `total` 0; a failed page statement gets "
     "`total` with `data` null."},
    {"/u_zu/update_zu_temp_ex", ZU_HANDLER(tempwork, update_zu_temp_ex), "tempwork", ReplyForm::Json,
     request_of<tempwork::TaskUpdateRequest>, reply_of<CommonReply>, "Approve a temporary work task",
     "Approves the task `data.id`: its process lines become the lines sent, each marked \"已审核\", "
     "`total_work_time` is computed from them and the task's `state` becomes \"已审核\"; every other field "
     "keeps its stored value. Any online operator may approve.\n\n"
     "Result `r`:\n"
     "- `0`: approved, or no task has that `id` (nothing written).\n"
     "- `-1`: refused operator, `data.id` 0, the stored task could not be read or does not decode (it is "
     "never overwritten then), or the write failed."},
    {"/u_zu/export_zu_plan_processes", ZU_HANDLER(tempwork, export_zu_plan_processes), "tempwork", ReplyForm::Export,
     request_of<review::PlanListRequest>, reply_of<exports::ExportFileReply>,
     "Export the labour fees of temporary work",
     "Writes the approved tasks to a fee statement at 25 per hour: sheet \"sheet1\" holds one row per "
     "process line of return-to-stock work (\"退库\"), sheet \"sheet2\" one row per day-work task "
     "(\"天工\"); each sheet ends with three empty rows and each person's total fee. Only `rid` (return "
     "task), `pid` and `acd` from `bt` to `et` (compared as text) are used.\n\n"
     "An invalid session, or a selection that fails, ends the request with an empty body and no file."},

    // ---- the audit trail --------------------------------------------------------------------
    {"/u_zu/get_audit", ZU_HANDLER(audit, get_audit), "audit", ReplyForm::Json, request_of<audit::AuditRequest>,
     reply_of<audit::AuditListReply>, "List the audit trail (administrators)",
     "One page of the audit trail, newest first: one row per change the service made to its data (through "
     "these paths or its commands) and per export. Every filter applies when not empty: `entity`, "
     "`entity_key` and `operator` match exactly; `from` and `to` are local dates \"YYYY-MM-DD\" or "
     "date-times \"YYYY-MM-DD HH:MM:SS\", both inclusive (a date `to` takes in its whole day). Only an "
     "online administrator may list.\n\n"
     "An operator who is not an online administrator, or a `from` or `to` that is neither form, gets "
     "`data` null and `total` 0; a failed count gives the same, a failed page statement (for example "
     "`index` 0) `total` with `data` null."},
    {"/u_zu/export_audit", ZU_HANDLER(audit, export_audit), "audit", ReplyForm::Export, request_of<audit::AuditRequest>,
     reply_of<exports::ExportFileReply>, "Export the audit trail (administrators)",
     "Writes the rows of `/u_zu/get_audit`'s filters (all of them, newest first; `index` and `count` are "
     "ignored) to a workbook: sheet \"sheet1\" with the headings \"编号\", \"时间\" (local time), "
     "\"操作人\", \"操作\", \"对象\", \"对象编号\", \"业务编号\" and \"变更\", the changed fields of the "
     "row one per line as \"field: old → new\" (a creation lists the fields that aren't empty, a deletion "
     "those that weren't). The export itself is recorded in the trail.\n\n"
     "An operator who is not an online administrator, a `from` or `to` that can't be read, or a selection "
     "that fails, ends the request with an empty body and no file."},

    // ---- maintenance figures ----------------------------------------------------------------
    {"/u_zu/get_kpi", ZU_HANDLER(figures, get_kpi), "figures", ReplyForm::Json, request_of<figures::KpiRequest>,
     reply_of<figures::KpiReply>, "Maintenance figures by month and location",
     "Over the months `from` to `to` (\"YYYY-MM\", both included, at most 36), for the plans the operator "
     "may see (administrators and role 3 name a `location` exactly or leave it empty for all; everyone "
     "else sees their own location): per month and location (ascending by month, then location; every "
     "month for every location seen) the plans received (`recv_date` in the month), completed (`acd` in the "
     "month), completed on time (`acd` on or before `ccd`) and their rate, the lead time in working days "
     "from receipt to completion by the service's calendar (mean, median, 90th percentile by nearest "
     "rank), the backlog at the month's end, and the plans counted apart for a date that is empty or "
     "can't be read (by reason); the open plans per location by warning flag; and the approved temporary "
     "work's hours and fees per month of completion and worker (month \"\" for tasks without a readable "
     "completion date). Dates are read as year, month and day separated by \"-\" or \"/\". Rates, means and "
     "percentiles are rounded to two decimals; null where undefined. README.md (Maintenance figures) has "
     "every definition.\n\n"
     "A refused operator, or a bad range (not months, `to` before `from`, more than 36 months), gets "
     "`months`, `open` and `temp_work` null."},
    {"/u_zu/export_kpi", ZU_HANDLER(figures, export_kpi), "figures", ReplyForm::Export, request_of<figures::KpiRequest>,
     reply_of<exports::ExportFileReply>, "Export the maintenance figures with charts",
     "Writes the monthly figures of `/u_zu/get_kpi` to a workbook: sheet \"sheet1\" with the headings "
     "\"维保位置\", \"月份\", \"接收\", \"完成\", \"按期完成\", \"按期完成率\", \"平均周期\", \"周期中位数\", "
     "\"周期90分位\", \"月末积压\", \"缺日期\" (the count of plans counted apart), a block of one row per "
     "month for all locations together (\"全部\") and then one per location, numbers as numbers and an "
     "undefined value as an empty cell; sheet \"sheet2\" with four charts drawn from those cells: on-time "
     "rate by month (lines, a series per location), received and completed by month (columns, all "
     "locations), backlog at month end (columns, a series per location), lead time median and 90th "
     "percentile by month (lines, all locations).\n\n"
     "A refused operator, a bad range or a selection that fails ends the request with an empty body and no "
     "file."},

    // ---- warning notices --------------------------------------------------------------------
    {"/u_zu/get_subscriptions", ZU_HANDLER(notify, get_subscriptions), "notify", ReplyForm::Json,
     request_of<notify::SubscriptionListRequest>, reply_of<notify::SubscriptionListReply>,
     "List the notice subscriptions (administrators)",
     "Every subscription, oldest first: who is told (a webhook URL or an email address) when a plan of "
     "its location (or of any location, for an empty `location`) is newly warned.\n\n"
     "An operator who is not an online administrator, or a failed select, gets `data` null and `total` 0."},
    {"/u_zu/post_subscription", ZU_HANDLER(notify, post_subscription), "notify", ReplyForm::Json,
     request_of<notify::SubscriptionWriteRequest>, reply_of<CommonReply>, "Add or remove a notice subscription",
     "`oper_type` 1 adds a subscription of `location`, `channel` and `target`; 3 removes subscription `id` "
     "(its notices still pending end as failed). Each change is recorded in the audit trail (entity "
     "`subscription`).\n\n"
     "Result `r`:\n"
     "- `0`: added or removed.\n"
     "- `-1`: refused operator (not an online administrator); a `channel` other than \"webhook\" or "
     "\"email\"; a webhook `target` that is not an http or https URL with a host, or an email `target` "
     "that is not a plain address (no blanks, control characters or angle brackets); a `location` with "
     "blanks or control characters or longer than 200 bytes; no subscription `id`; another `oper_type`; "
     "or a failed statement."},
    {"/u_zu/get_notifications", ZU_HANDLER(notify, get_notifications), "notify", ReplyForm::Json,
     request_of<notify::NotificationListRequest>, reply_of<notify::NotificationListReply>,
     "List the notices and their delivery (administrators)",
     "One page of the outbox, newest first: one row per notice and subscription, with its delivery state, "
     "attempts and last error. A notice is queued in the same transaction as the plan's warning flag rises "
     "(by the hourly pass or an edit), and delivered by a background task: a webhook as an HTTP POST of "
     "the event's JSON (`event` \"plan.warning\", `plan_id`, `repair_id`, `p_id`, `p_name`, `location`, "
     "`repairer`, `ccd`, `if_warn` 1, `old_if_warn` 0, `time` in UTC) with the headers `X-Zu-Event`, `X-Zu-Delivery` "
     "(the row's "
     "`id`, the same on every attempt, so a receiver can drop repeats) and `X-Zu-Signature` "
     "(\"sha256=\" and the hex HMAC-SHA256 of the body keyed with the setting `webhook_secret`); an email "
     "through the setting `smtp_url` in plain Chinese text. A failed attempt is retried after "
     "`notify_retry_seconds`, doubling, until `notify_max_attempts`.\n\n"
     "An operator who is not an online administrator, or a `state` other than \"pending\", \"sent\", "
     "\"failed\" or empty, gets `data` null and `total` 0."},
    {"/u_zu/test_notification", ZU_HANDLER(notify, test_notification), "notify", ReplyForm::Json,
     request_of<notify::TestNotificationRequest>, reply_of<notify::TestNotificationReply>,
     "Send a test notice to one subscription",
     "Sends the event \"notification.test\" to subscription `id` at once (a webhook is signed like every "
     "notice) and answers whether it was delivered. The attempt is in the delivery log and is never "
     "repeated.\n\n"
     "Result `r`: `0` tried (see `delivered` and `error`); `-1` refused operator (not an online "
     "administrator), no subscription `id`, or the notice could not be recorded."},
}};

#undef ZU_HANDLER

}  // namespace zu::openapi
