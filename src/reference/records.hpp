/*
 * Plain records that the reference handlers read and write as JSON, each binding its members to
 * wire names through json_fields and carrying a kSchemaName. Every request starts with opuser and
 * opuser_uuid, and the writing handlers build their audit actor from opuser and a handler label.
 * Lists are json::List, which the handlers test for presence before reading. Reply types hold only
 * what a handler fills: a page with a total, a list, a name or a single result code.
 */
#pragma once
// Records of the reference data: products (table `sap`), the standard process
// catalogue (table `process`) and the repair states (table `rs`).
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.hpp"

namespace zu::reference {

// ---- products -------------------------------------------------------------------

struct Product {
  // Row id; 0 is the default, and post_p refuses an edit whose id is 0.
  std::int32_t id = 0;
  // The product number, sent as p_id; it is text and separate from the numeric id above.
  std::string product_id;
  std::string product_name;
  static constexpr std::string_view kSchemaName = "p_sap";
  // Binds members to the keys id, p_id and p_name; the same three keys recur as the first fields
  // of StandardProcess.
  static constexpr auto json_fields() {
    return std::tuple{json::field("id", &Product::id), json::field("p_id", &Product::product_id),
                      json::field("p_name", &Product::product_name)};
  }
};

// Both filter fields go into ProductFilter, which the page and the CSV export share.
struct ProductListRequest {
  std::string operator_name;
  std::string operator_uuid;
  std::string product_id;
  std::string product_name;
  // index and count go to read_product_page unchanged; no range check happens on this side.
  std::int32_t index = 0;
  std::int32_t count = 0;
  static constexpr std::string_view kSchemaName = "get_p_Req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &ProductListRequest::operator_name),
                      json::field("opuser_uuid", &ProductListRequest::operator_uuid),
                      json::field("p_id", &ProductListRequest::product_id),
                      json::field("p_name", &ProductListRequest::product_name),
                      json::field("index", &ProductListRequest::index),
                      json::field("count", &ProductListRequest::count)};
  }
};

struct ProductListReply {
  json::List<Product> data;
  // Set from read_product_page's return value, separately from the rows it writes into data.
  std::int32_t total = 0;
  static constexpr std::string_view kSchemaName = "get_p_Resp";
  static constexpr auto json_fields() {
    return std::tuple{json::field("data", &ProductListReply::data), json::field("total", &ProductListReply::total)};
  }
};

struct ProductWriteRequest {
  std::string operator_name;
  std::string operator_uuid;
  // Checked only when operation is 2 (edit), where 0 is refused.
  std::int32_t id = 0;
  // With operation 1, an existing product already holding this number makes the reply kNotDone.
  std::string product_id;
  std::string product_name;
  // Wire key oper_type: 1 adds after checking the number is free, 2 edits with no duplicate test,
  // and any other value is refused.
  std::int32_t operation = 0;
  static constexpr std::string_view kSchemaName = "post_p_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &ProductWriteRequest::operator_name),
                      json::field("opuser_uuid", &ProductWriteRequest::operator_uuid),
                      json::field("id", &ProductWriteRequest::id),
                      json::field("p_id", &ProductWriteRequest::product_id),
                      json::field("p_name", &ProductWriteRequest::product_name),
                      json::field("oper_type", &ProductWriteRequest::operation)};
  }
};

struct ProductDeleteRequest {
  std::string operator_name;
  std::string operator_uuid;
  json::List<Product> ids;  // only `id` is used
  static constexpr std::string_view kSchemaName = "del_p_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &ProductDeleteRequest::operator_name),
                      json::field("opuser_uuid", &ProductDeleteRequest::operator_uuid),
                      json::field("ids", &ProductDeleteRequest::ids)};
  }
};

struct ProductImportRequest {
  std::string operator_name;
  std::string operator_uuid;
  // When absent, import_p answers kDone and writes nothing; otherwise each entry is imported in
  // order until the first failure.
  json::List<Product> data;
  static constexpr std::string_view kSchemaName = "import_p_Req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &ProductImportRequest::operator_name),
                      json::field("opuser_uuid", &ProductImportRequest::operator_uuid),
                      json::field("data", &ProductImportRequest::data)};
  }
};

// The replies that carry only a result code, shared by products and processes.
struct WriteReply {
  // One of kDone, kNotDone or kRefused; kNotDone comes only from post_p when the number is taken.
  std::int32_t result = 0;
  // post_p and update_process both answer with this type, so both replies carry this schema name.
  static constexpr std::string_view kSchemaName = "post_p_resp";
  static constexpr auto json_fields() { return std::tuple{json::field("r", &WriteReply::result)}; }
};

struct DeleteReply {
  // del_p and del_process answer with this; kRefused can follow a partial deletion.
  std::int32_t result = 0;
  static constexpr std::string_view kSchemaName = "del_p_resp";
  static constexpr auto json_fields() { return std::tuple{json::field("r", &DeleteReply::result)}; }
};

struct ImportReply {
  // import_p and import_process answer with this; kRefused leaves the records before the failing
  // one written.
  std::int32_t result = 0;
  static constexpr std::string_view kSchemaName = "import_p_resp";
  static constexpr auto json_fields() { return std::tuple{json::field("r", &ImportReply::result)}; }
};

// ---- standard processes ------------------------------------------------------------

struct StandardProcess {
  // update_process refuses a record whose id is 0 before touching the database.
  std::int32_t id = 0;
  std::string product_id;
  std::string product_name;
  std::string process_name;
  std::string process_hours;  // standard hours, kept as text
  static constexpr std::string_view kSchemaName = "process_info";
  // Keys process_name and process_t follow the three shared with Product; process_t carries the
  // hours text.
  static constexpr auto json_fields() {
    return std::tuple{json::field("id", &StandardProcess::id), json::field("p_id", &StandardProcess::product_id),
                      json::field("p_name", &StandardProcess::product_name),
                      json::field("process_name", &StandardProcess::process_name),
                      json::field("process_t", &StandardProcess::process_hours)};
  }
};

struct ProcessListRequest {
  std::string operator_name;
  std::string operator_uuid;
  // The three filter fields are copied in this order into ProcessFilter for both the page and the
  // workbook export.
  std::string product_id;
  std::string product_name;
  std::string process_name;
  // Passed with count to read_process_page as given; the workbook export reads neither.
  std::int32_t index = 0;
  std::int32_t count = 0;
  static constexpr std::string_view kSchemaName = "get_process_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &ProcessListRequest::operator_name),
                      json::field("opuser_uuid", &ProcessListRequest::operator_uuid),
                      json::field("p_id", &ProcessListRequest::product_id),
                      json::field("p_name", &ProcessListRequest::product_name),
                      json::field("process_name", &ProcessListRequest::process_name),
                      json::field("index", &ProcessListRequest::index),
                      json::field("count", &ProcessListRequest::count)};
  }
};

struct ProcessListReply {
  json::List<StandardProcess> data;
  // Set from read_process_page's return value, apart from the rows in data.
  std::int32_t total = 0;
  static constexpr std::string_view kSchemaName = "get_process_resp";
  static constexpr auto json_fields() {
    return std::tuple{json::field("data", &ProcessListReply::data), json::field("total", &ProcessListReply::total)};
  }
};

struct ProcessImportRequest {
  std::string operator_name;
  std::string operator_uuid;
  // When absent, import_process answers kDone and writes nothing.
  json::List<StandardProcess> data;
  static constexpr std::string_view kSchemaName = "import_process_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &ProcessImportRequest::operator_name),
                      json::field("opuser_uuid", &ProcessImportRequest::operator_uuid),
                      json::field("data", &ProcessImportRequest::data)};
  }
};

struct ProcessUpdateRequest {
  std::string operator_name;
  std::string operator_uuid;
  // A single record, not a list; only a record with an id other than 0 is written.
  StandardProcess data;
  static constexpr std::string_view kSchemaName = "update_process_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &ProcessUpdateRequest::operator_name),
                      json::field("opuser_uuid", &ProcessUpdateRequest::operator_uuid),
                      json::field("data", &ProcessUpdateRequest::data)};
  }
};

struct ProcessDeleteRequest {
  std::string operator_name;
  std::string operator_uuid;
  json::List<StandardProcess> ids;  // only `id` is used
  static constexpr std::string_view kSchemaName = "del_process_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &ProcessDeleteRequest::operator_name),
                      json::field("opuser_uuid", &ProcessDeleteRequest::operator_uuid),
                      json::field("ids", &ProcessDeleteRequest::ids)};
  }
};

struct ProcessOptionsRequest {
  std::string operator_name;
  std::string operator_uuid;
  // The wire key is pid, not p_id as in the other requests; an empty value answers an empty list.
  std::string product_id;
  static constexpr std::string_view kSchemaName = "get_p_process_options_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &ProcessOptionsRequest::operator_name),
                      json::field("opuser_uuid", &ProcessOptionsRequest::operator_uuid),
                      json::field("pid", &ProcessOptionsRequest::product_id)};
  }
};

struct ProcessOptionsReply {
  // Filled row by row from processes_of_product; entries added before a failed query stay.
  json::List<StandardProcess> data;
  static constexpr std::string_view kSchemaName = "get_p_process_options_resp";
  static constexpr auto json_fields() { return std::tuple{json::field("data", &ProcessOptionsReply::data)}; }
};

struct ProductNumberOptionsRequest {
  std::string operator_name;
  std::string operator_uuid;
  // Wire key p_like_id; handed to process_product_numbers as given, even when empty.
  std::string product_id_like;
  static constexpr std::string_view kSchemaName = "get_p_id_options_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &ProductNumberOptionsRequest::operator_name),
                      json::field("opuser_uuid", &ProductNumberOptionsRequest::operator_uuid),
                      json::field("p_like_id", &ProductNumberOptionsRequest::product_id_like)};
  }
};

struct ProductNumberOptionsReply {
  // Bare product-number strings, not records.
  json::List<std::string> data;
  static constexpr std::string_view kSchemaName = "get_p_id_options_resp";
  static constexpr auto json_fields() { return std::tuple{json::field("data", &ProductNumberOptionsReply::data)}; }
};

struct ProductNameRequest {
  std::string operator_name;
  std::string operator_uuid;
  // An empty value answers an empty name without a query.
  std::string product_id;
  static constexpr std::string_view kSchemaName = "get_p_name_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &ProductNameRequest::operator_name),
                      json::field("opuser_uuid", &ProductNameRequest::operator_uuid),
                      json::field("p_id", &ProductNameRequest::product_id)};
  }
};

struct ProductNameReply {
  // Empty when the number is empty or the lookup fails; with several matches, the last name read.
  std::string product_name;
  static constexpr std::string_view kSchemaName = "get_p_name_resp";
  static constexpr auto json_fields() { return std::tuple{json::field("p_name", &ProductNameReply::product_name)}; }
};

// ---- repair states -------------------------------------------------------------------

struct RepairState {
  // The repair state's row id, used by rename and delete requests.
  std::int32_t id = 0;
  std::string repair_state;
  static constexpr std::string_view kSchemaName = "Repair_state";
  static constexpr auto json_fields() {
    return std::tuple{json::field("id", &RepairState::id), json::field("rs", &RepairState::repair_state)};
  }
};

struct RepairStateListRequest {
  std::string operator_name;
  std::string operator_uuid;
  std::string state;  // a filter on the state's text
  static constexpr std::string_view kSchemaName = "get_rs_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &RepairStateListRequest::operator_name),
                      json::field("opuser_uuid", &RepairStateListRequest::operator_uuid),
                      json::field("state", &RepairStateListRequest::state)};
  }
};

struct RepairStateListReply {
  // Filled one state at a time by for_each_repair_state; a failed query only logs, so rows read
  // before it stay.
  json::List<RepairState> data;
  static constexpr std::string_view kSchemaName = "get_rs_resp";
  static constexpr auto json_fields() { return std::tuple{json::field("data", &RepairStateListReply::data)}; }
};

struct RepairStateWriteRequest {
  std::string operator_name;
  std::string operator_uuid;
  // A rename with id 0 runs no statement and still answers kDone; delete passes the id as given.
  std::int32_t id = 0;
  // The text to insert for an add or to set for a rename; delete does not use it.
  std::string repair_state;
  // Wire key oper_type: 1 adds, 2 renames, 3 deletes; any other value runs nothing and answers
  // kDone.
  std::int32_t operation = 0;
  static constexpr std::string_view kSchemaName = "post_rs_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &RepairStateWriteRequest::operator_name),
                      json::field("opuser_uuid", &RepairStateWriteRequest::operator_uuid),
                      json::field("id", &RepairStateWriteRequest::id),
                      json::field("rs", &RepairStateWriteRequest::repair_state),
                      json::field("oper_type", &RepairStateWriteRequest::operation)};
  }
};

}  // namespace zu::reference
