#pragma once
// The JSON records of the trail's listing and workbook.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.hpp"

namespace zu::audit {

// One row of the trail as the listing sends it: `before` and `after` are the
// stored records, as JSON objects or null.
struct AuditRow {
  std::int32_t id = 0;
  std::string at;
  std::string operator_name;
  std::string action;
  std::string entity;
  std::string entity_id;
  std::string entity_key;
  json::Raw before;
  json::Raw after;
  static constexpr std::string_view kSchemaName = "audit_row";
  static constexpr auto json_fields() {
    return std::tuple{json::field("id", &AuditRow::id),
                      json::field("at", &AuditRow::at),
                      json::field("operator", &AuditRow::operator_name),
                      json::field("action", &AuditRow::action),
                      json::field("entity", &AuditRow::entity),
                      json::field("entity_id", &AuditRow::entity_id),
                      json::field("entity_key", &AuditRow::entity_key),
                      json::field("before", &AuditRow::before),
                      json::field("after", &AuditRow::after)};
  }
};

// The filters of the listing and the workbook; each applies when not empty.
struct AuditRequest {
  std::string operator_name;
  std::string operator_uuid;
  std::string entity;      // exact
  std::string entity_key;  // exact
  std::string by;          // exact: who made the change
  std::string from;        // local date or date-time, inclusive
  std::string to;          // the same
  std::int32_t index = 0;
  std::int32_t count = 0;
  static constexpr std::string_view kSchemaName = "get_audit_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &AuditRequest::operator_name),
                      json::field("opuser_uuid", &AuditRequest::operator_uuid),
                      json::field("entity", &AuditRequest::entity),
                      json::field("entity_key", &AuditRequest::entity_key),
                      json::field("operator", &AuditRequest::by),
                      json::field("from", &AuditRequest::from),
                      json::field("to", &AuditRequest::to),
                      json::field("index", &AuditRequest::index),
                      json::field("count", &AuditRequest::count)};
  }
};

struct AuditListReply {
  json::List<AuditRow> data;
  std::int32_t total = 0;
  static constexpr std::string_view kSchemaName = "get_audit_resp";
  static constexpr auto json_fields() {
    return std::tuple{json::field("data", &AuditListReply::data), json::field("total", &AuditListReply::total)};
  }
};

}  // namespace zu::audit
