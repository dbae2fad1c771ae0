/*
 * Declares the request and reply records of the figures handlers. Each record carries a schema
 * name and a json_fields tuple that maps its members to their JSON keys. KpiReply nests the
 * others: it lists month rows, each holding its UndatedCounts, along with open-plan rows and
 * temporary-work rows.
 */
#pragma once
// The JSON records of the maintenance figures.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.hpp"

namespace zu::figures {

struct KpiRequest {
  std::string operator_name;
  std::string operator_uuid;
  std::string from;  // "YYYY-MM"
  std::string to;    // "YYYY-MM", included
  std::string location;
  static constexpr std::string_view kSchemaName = "get_kpi_req";
  static constexpr auto json_fields() {
    // The members operator_name and operator_uuid are what NamesOperator looks for, so this
    // request goes through the operator check; on the wire they keep the keys opuser and
    // opuser_uuid.
    return std::tuple{json::field("opuser", &KpiRequest::operator_name),
                      json::field("opuser_uuid", &KpiRequest::operator_uuid), json::field("from", &KpiRequest::from),
                      json::field("to", &KpiRequest::to), json::field("location", &KpiRequest::location)};
  }
};

// Plans counted apart, by the date they lack.
struct UndatedCounts {
  std::int64_t received = 0;
  std::int64_t completed = 0;
  std::int64_t committed = 0;
  std::int64_t completed_before_receipt = 0;
  static constexpr std::string_view kSchemaName = "kpi_undated";
  static constexpr auto json_fields() {
    // month_row fills these from the cell's undated array by kNoReceipt, kBadCompletion,
    // kNoCommitment and kCompletedBeforeReceipt, in that order.
    return std::tuple{json::field("recv_date", &UndatedCounts::received), json::field("acd", &UndatedCounts::completed),
                      json::field("ccd", &UndatedCounts::committed),
                      json::field("acd_before_recv", &UndatedCounts::completed_before_receipt)};
  }
};

struct KpiMonthRow {
  // Holds month_text of the month, and location holds the location key from the plan figures.
  std::string month;
  std::string location;
  std::int64_t received = 0;
  std::int64_t completed = 0;
  std::int64_t on_time = 0;
  // The four optional figures are null when the cell yields no value; present values arrive
  // already rounded to two decimals.
  std::optional<double> on_time_rate;
  std::optional<double> lead_days_mean;
  std::optional<double> lead_days_p50;
  std::optional<double> lead_days_p90;
  std::int64_t backlog_end = 0;
  UndatedCounts undated;
  static constexpr std::string_view kSchemaName = "kpi_month";
  static constexpr auto json_fields() {
    return std::tuple{json::field("month", &KpiMonthRow::month),
                      json::field("location", &KpiMonthRow::location),
                      json::field("received", &KpiMonthRow::received),
                      json::field("completed", &KpiMonthRow::completed),
                      json::field("on_time", &KpiMonthRow::on_time),
                      json::field("on_time_rate", &KpiMonthRow::on_time_rate),
                      json::field("lead_days_mean", &KpiMonthRow::lead_days_mean),
                      json::field("lead_days_p50", &KpiMonthRow::lead_days_p50),
                      json::field("lead_days_p90", &KpiMonthRow::lead_days_p90),
                      json::field("backlog_end", &KpiMonthRow::backlog_end),
                      json::field("undated", &KpiMonthRow::undated)};
  }
};

struct KpiOpenRow {
  std::string location;
  std::int64_t open = 0;
  // Inserted into the reply as is, so the handler must give it well-formed JSON text.
  json::Raw warn;  // {"<flag>": count}
  static constexpr std::string_view kSchemaName = "kpi_open";
  static constexpr auto json_fields() {
    return std::tuple{json::field("location", &KpiOpenRow::location), json::field("open", &KpiOpenRow::open),
                      json::field("warn", &KpiOpenRow::warn)};
  }
};

struct KpiTempWorkRow {
  std::string month;
  std::string worker;
  // hours and fee are summed per month and worker and rounded to two decimals before they are
  // stored here.
  double hours = 0;
  double fee = 0;
  static constexpr std::string_view kSchemaName = "kpi_temp_work";
  static constexpr auto json_fields() {
    return std::tuple{json::field("month", &KpiTempWorkRow::month), json::field("worker", &KpiTempWorkRow::worker),
                      json::field("hours", &KpiTempWorkRow::hours), json::field("fee", &KpiTempWorkRow::fee)};
  }
};

struct KpiReply {
  // The handler emplaces each list, even when it stays empty, on a successful reply; the default
  // reply leaves them unset.
  json::List<KpiMonthRow> months;
  json::List<KpiOpenRow> open;
  json::List<KpiTempWorkRow> temp_work;
  static constexpr std::string_view kSchemaName = "get_kpi_resp";
  static constexpr auto json_fields() {
    return std::tuple{json::field("months", &KpiReply::months), json::field("open", &KpiReply::open),
                      json::field("temp_work", &KpiReply::temp_work)};
  }
};

}  // namespace zu::figures
