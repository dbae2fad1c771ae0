/*
 * Each record maps its members to JSON keys through json_fields; the request records carry the
 * operator as "opuser" and "opuser_uuid". PlanWarning and TestEvent are encoded as a notice's
 * payload when it is queued, and message.cpp decodes them again to write the mail. The channel and
 * event constants are the text stored in the notification and subscription rows and compared
 * against them.
 */
#pragma once
// The JSON records of the notification routes and of the notices themselves.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.hpp"

namespace zu::notify {

// The two channel names a subscription's `channel` holds.
inline constexpr std::string_view kWebhook = "webhook";
inline constexpr std::string_view kEmail = "email";
// The event names; mail_text treats every event but kTestEvent as a plan warning.
inline constexpr std::string_view kPlanWarningEvent = "plan.warning";
inline constexpr std::string_view kTestEvent = "notification.test";

// ---- the notices' bodies ----

// A plan's warning flag rose: what a receiver needs to act without asking.
struct PlanWarning {
  // The default event name travels in the encoded payload, so a receiver can tell the kind of
  // notice from the body alone.
  std::string event{kPlanWarningEvent};
  std::int32_t plan_id = 0;
  std::string repair_id;
  std::string p_id;
  std::string p_name;
  std::string location;
  std::string repairer;
  std::string ccd;
  // The flag's new and previous values; the mail shows them as "old → new", e.g. "0 → 1" with the
  // defaults.
  std::int32_t if_warn = 1;
  std::int32_t old_if_warn = 0;
  std::string time;  // UTC, ISO 8601
  static constexpr std::string_view kSchemaName = "plan_warning_event";
  static constexpr auto json_fields() {
    return std::tuple{json::field("event", &PlanWarning::event),
                      json::field("plan_id", &PlanWarning::plan_id),
                      json::field("repair_id", &PlanWarning::repair_id),
                      json::field("p_id", &PlanWarning::p_id),
                      json::field("p_name", &PlanWarning::p_name),
                      json::field("location", &PlanWarning::location),
                      json::field("repairer", &PlanWarning::repairer),
                      json::field("ccd", &PlanWarning::ccd),
                      json::field("if_warn", &PlanWarning::if_warn),
                      json::field("old_if_warn", &PlanWarning::old_if_warn),
                      json::field("time", &PlanWarning::time)};
  }
};

// The test event: says which subscription it tries.
struct TestEvent {
  // Also defaulted, so the test payload names its event.
  std::string event{kTestEvent};
  // Set from the subscription read by send_test, and printed in the test mail.
  std::int32_t subscription_id = 0;
  // Set to the UTC time of the test send.
  std::string time;
  static constexpr auto json_fields() {
    return std::tuple{json::field("event", &TestEvent::event),
                      json::field("subscription_id", &TestEvent::subscription_id),
                      json::field("time", &TestEvent::time)};
  }
};

// ---- subscriptions ----

struct Subscription {
  std::int32_t id = 0;
  // Queuing a warning matches this against the plan's location, or takes the empty value for every
  // location.
  std::string location;  // empty: every location
  std::string channel;   // "webhook" or "email"
  std::string target;    // URL or address
  std::string created_by;
  std::string created_at;
  static constexpr std::string_view kSchemaName = "subscription";
  static constexpr auto json_fields() {
    return std::tuple{json::field("id", &Subscription::id),
                      json::field("location", &Subscription::location),
                      json::field("channel", &Subscription::channel),
                      json::field("target", &Subscription::target),
                      json::field("created_by", &Subscription::created_by),
                      json::field("created_at", &Subscription::created_at)};
  }
};

// list_all reads nothing from this request.
struct SubscriptionListRequest {
  std::string operator_name;
  std::string operator_uuid;
  static constexpr std::string_view kSchemaName = "get_subscriptions_req";
  static constexpr auto json_fields() {
    // The JSON keys differ from the member names: "opuser" maps to operator_name.
    return std::tuple{json::field("opuser", &SubscriptionListRequest::operator_name),
                      json::field("opuser_uuid", &SubscriptionListRequest::operator_uuid)};
  }
};

// list_subscriptions fills both members; on a query error the route replies with both empty.
struct SubscriptionListReply {
  json::List<Subscription> data;
  std::int32_t total = 0;
  static constexpr std::string_view kSchemaName = "get_subscriptions_resp";
  static constexpr auto json_fields() {
    return std::tuple{json::field("data", &SubscriptionListReply::data),
                      json::field("total", &SubscriptionListReply::total)};
  }
};

struct SubscriptionWriteRequest {
  std::string operator_name;
  std::string operator_uuid;
  std::int32_t operation = 0;  // 1 add, 3 delete
  // Used only for deletion; `location`, `channel` and `target` are used only for addition.
  std::int32_t id = 0;         // the subscription deleted
  std::string location;
  std::string channel;
  std::string target;
  static constexpr std::string_view kSchemaName = "post_subscription_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &SubscriptionWriteRequest::operator_name),
                      json::field("opuser_uuid", &SubscriptionWriteRequest::operator_uuid),
                      json::field("oper_type", &SubscriptionWriteRequest::operation),
                      json::field("id", &SubscriptionWriteRequest::id),
                      json::field("location", &SubscriptionWriteRequest::location),
                      json::field("channel", &SubscriptionWriteRequest::channel),
                      json::field("target", &SubscriptionWriteRequest::target)};
  }
};

// ---- the delivery log ----

struct NotificationRow {
  // One row of the delivery log, in the column order read by read_log_row.
  std::int32_t id = 0;
  std::string event;
  std::int32_t subscription_id = 0;
  std::string channel;
  std::string target;
  // The test notice is inserted without a plan, so its plan ID reads as 0 and its repair ID as
  // empty.
  std::int32_t plan_id = 0;
  std::string repair_id;
  std::string state;  // "pending", "sent" or "failed"
  std::int32_t attempts = 0;
  // While pending, when the notice is next due; during a claimed attempt, the time the claim holds
  // it until.
  std::string next_attempt;
  // Cut to at most 1000 bytes on whole characters; cleared to NULL when the notice is marked sent,
  // and read back as empty.
  std::string last_error;
  std::string created_at;
  // Empty until the notice is sent.
  std::string sent_at;
  static constexpr std::string_view kSchemaName = "notification_row";
  static constexpr auto json_fields() {
    return std::tuple{json::field("id", &NotificationRow::id),
                      json::field("event", &NotificationRow::event),
                      json::field("subscription_id", &NotificationRow::subscription_id),
                      json::field("channel", &NotificationRow::channel),
                      json::field("target", &NotificationRow::target),
                      json::field("plan_id", &NotificationRow::plan_id),
                      json::field("repair_id", &NotificationRow::repair_id),
                      json::field("state", &NotificationRow::state),
                      json::field("attempts", &NotificationRow::attempts),
                      json::field("next_attempt", &NotificationRow::next_attempt),
                      json::field("last_error", &NotificationRow::last_error),
                      json::field("created_at", &NotificationRow::created_at),
                      json::field("sent_at", &NotificationRow::sent_at)};
  }
};

struct NotificationListRequest {
  std::string operator_name;
  std::string operator_uuid;
  std::string state;  // empty: all
  // Passed as given to db::read_listing, together with the state filter.
  std::int32_t index = 0;
  std::int32_t count = 0;
  static constexpr std::string_view kSchemaName = "get_notifications_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &NotificationListRequest::operator_name),
                      json::field("opuser_uuid", &NotificationListRequest::operator_uuid),
                      json::field("state", &NotificationListRequest::state),
                      json::field("index", &NotificationListRequest::index),
                      json::field("count", &NotificationListRequest::count)};
  }
};

struct NotificationListReply {
  json::List<NotificationRow> data;
  // The value read_log_page returns; 0 when the state filter is refused.
  std::int32_t total = 0;
  static constexpr std::string_view kSchemaName = "get_notifications_resp";
  static constexpr auto json_fields() {
    return std::tuple{json::field("data", &NotificationListReply::data),
                      json::field("total", &NotificationListReply::total)};
  }
};

struct TestNotificationRequest {
  std::string operator_name;
  std::string operator_uuid;
  std::int32_t id = 0;  // the subscription tried
  static constexpr std::string_view kSchemaName = "test_notification_req";
  static constexpr auto json_fields() {
    return std::tuple{json::field("opuser", &TestNotificationRequest::operator_name),
                      json::field("opuser_uuid", &TestNotificationRequest::operator_uuid),
                      json::field("id", &TestNotificationRequest::id)};
  }
};

struct TestNotificationReply {
  // Sent as "r"; set to kRefused when the subscription can't be found or the notice can't be
  // recorded, and otherwise left at 0.
  std::int32_t result = 0;
  // True only when the one attempt ran and delivered.
  bool delivered = false;
  std::string error;    // why not, when not
  // Stays 0 when the notice could not be inserted.
  std::int32_t id = 0;  // the delivery's ID in the log
  static constexpr std::string_view kSchemaName = "test_notification_resp";
  static constexpr auto json_fields() {
    return std::tuple{
        json::field("r", &TestNotificationReply::result), json::field("delivered", &TestNotificationReply::delivered),
        json::field("error", &TestNotificationReply::error), json::field("id", &TestNotificationReply::id)};
  }
};

}  // namespace zu::notify
