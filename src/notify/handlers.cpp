/*
 * The administrator routes for notifications: each public function hands its spec and a typed
 * worker to handler::run_json_handler. The workers list subscriptions, add or remove one by
 * `oper_type`, page the delivery log by state, and send a test notice. The test route makes its
 * one attempt inside the request, through the same steps the delivery task uses: insert the notice
 * already claimed, prepare an Attempt, run it, then record the outcome with settings that allow a
 * single attempt, so the notice ends sent or failed and is never retried.
 */
#include "notify/handlers.hpp"

#include <array>
#include <string_view>

#include "audit/times.hpp"
#include "base/log.hpp"
#include "handler/replies.hpp"
#include "notify/delivery_task.hpp"
#include "notify/outbox.hpp"
#include "notify/subscriptions.hpp"
#include "notify/transport.hpp"

namespace zu::notify {

namespace {

// Every route in this file asks for the Administrator check.
constexpr handler::HandlerSpec kGetSubscriptions{.log_name = "get_subscriptions",
                                                 .check = handler::Check::Administrator};
constexpr handler::HandlerSpec kPostSubscription{.log_name = "post_subscription",
                                                 .check = handler::Check::Administrator};
constexpr handler::HandlerSpec kGetNotifications{.log_name = "get_notifications",
                                                 .check = handler::Check::Administrator};
constexpr handler::HandlerSpec kTestNotification{.log_name = "test_notification",
                                                 .check = handler::Check::Administrator};

// The codes `oper_type` accepts; 2 is not one of them, and any value other than 1 or 3 falls to
// the refusal in change_subscriptions.
enum SubscriptionOperation : std::int32_t { kAddSubscription = 1, kDeleteSubscription = 3 };

// The values of the notification's state column that the log filter accepts.
constexpr std::array<std::string_view, 3> kStates = {"pending", "sent", "failed"};

// ---- get_subscriptions ----

SubscriptionListReply list_all(const handler::Call& call, const SubscriptionListRequest&) {
  SubscriptionListReply reply;
  // On a query error the reply is replaced by an empty one, so a partly filled `data` never goes
  // out.
  if (db::Result error = list_subscriptions(call.db(), reply.data, reply.total)) {
    log::error("get_subscriptions query err:", *error);
    return SubscriptionListReply{};
  }
  return reply;
}

// ---- post_subscription ----

CommonReply add(db::Pool& db, const SubscriptionWriteRequest& request, const audit::Actor& actor) {
  // `id`, `created_by` and `created_at` stay at their defaults here; add_subscription is given the
  // actor separately.
  Subscription subscription{.location = request.location, .channel = request.channel, .target = request.target};
  // A non-empty fault means refusal; the reason is only logged, and the reply's text stays empty.
  if (const std::string fault = subscription_fault(subscription); !fault.empty()) {
    log::info("post_subscription refused: %s", fault);
    return CommonReply{kRefused, ""};
  }
  if (db::Result error = add_subscription(db, subscription, actor)) {
    log::error("post_subscription insert err:", *error);
    return CommonReply{kRefused, ""};
  }
  return CommonReply{kDone, ""};
}

CommonReply remove(db::Pool& db, const SubscriptionWriteRequest& request, const audit::Actor& actor) {
  // Set by remove_subscription to whether a subscription with `request.id` existed; deleting an ID
  // that doesn't exist is refused.
  bool found = false;
  if (db::Result error = remove_subscription(db, request.id, actor, found)) {
    log::error("post_subscription del err:", *error);
    return CommonReply{kRefused, ""};
  }
  if (!found) {
    log::info("post_subscription del: no subscription %d", request.id);
    return CommonReply{kRefused, ""};
  }
  return CommonReply{kDone, ""};
}

CommonReply change_subscriptions(const handler::Call& call, const SubscriptionWriteRequest& request) {
  // The actor carries the operator name exactly as the request gives it, with the route's name.
  const audit::Actor actor{request.operator_name, "post_subscription"};
  switch (request.operation) {
    case kAddSubscription: return add(call.db(), request, actor);
    case kDeleteSubscription: return remove(call.db(), request, actor);
    default: log::info("post_subscription unknown oper_type %d", request.operation); return CommonReply{kRefused, ""};
  }
}

// ---- get_notifications ----

NotificationListReply list_log(const handler::Call& call, const NotificationListRequest& request) {
  NotificationListReply reply;
  // An empty state lists every state; an unknown one returns an empty reply with total 0 and makes
  // no query.
  if (!request.state.empty() && std::find(kStates.begin(), kStates.end(), request.state) == kStates.end()) {
    log::info("get_notifications bad filter: state %s", request.state);
    return reply;
  }
  reply.total = read_log_page(call.db(), request.state, request.index, request.count, reply.data);
  return reply;
}

// ---- test_notification ----

// Sends the test event to one subscription at once, through the outbox so
// the attempt is in the log; it is tried once and never again.
TestNotificationReply send_test(const handler::Call& call, const TestNotificationRequest& request) {
  TestNotificationReply reply;
  db::Pool& db = call.db();
  std::optional<Subscription> subscription;
  // A query error is only logged: `subscription` stays empty, so the reply below is "no such
  // subscription".
  if (db::Result error = read_subscription(db, request.id, subscription)) {
    log::error("test_notification query err:", *error);
  }
  if (!subscription) {
    reply.result = kRefused;
    reply.error = "no such subscription";
    return reply;
  }
  // A copy of the process settings limited to one attempt, so recording a failed outcome marks the
  // notice failed instead of scheduling a retry.
  Settings once = settings();
  once.max_attempts = 1;
  const std::string payload = json::encode(TestEvent{.subscription_id = subscription->id, .time = audit::utc_now()});
  // The notice is held for the attempt's timeout plus a minute, e.g. 10 + 60 = 70 seconds, so the
  // delivery task's due query skips it while this request works on it.
  const std::string held_until = utc_in(once.timeout_seconds + 60);
  // kInsertClaimed stores the row as pending with `attempts` already 1, counting this attempt as a
  // claim would.
  if (db::Result error = insert_claimed(db, *subscription, std::string(kTestEvent), payload, held_until, reply.id)) {
    log::error("test_notification insert err:", *error);
    reply.result = kRefused;
    reply.error = "cannot record the test notice";
    return reply;
  }
  // `attempts` is 0: none were made before this one.
  const DueNotice notice{reply.id, std::string(kTestEvent), subscription->channel, subscription->target, payload, 0};
  std::string why;
  std::unique_ptr<Attempt> attempt = Attempt::prepare(notice, once, why);
  // Preparing failed: the notice is recorded as failed, `why` goes back to the caller, and
  // `result` keeps its default.
  if (!attempt) {
    record_failed_attempt(db, once, notice, why);
    reply.error = why;
    return reply;
  }
  // The request waits for the attempt, which the settings bound by `timeout_seconds`.
  const Outcome outcome = attempt->run();
  record_outcome(db, once, *attempt, outcome);
  reply.delivered = outcome.delivered;
  reply.error = outcome.error;
  return reply;
}

}  // namespace

// Each route runs its worker under its own spec.
http::Response get_subscriptions(const handler::Call& call) {
  return handler::run_json_handler(kGetSubscriptions, call, list_all);
}

http::Response post_subscription(const handler::Call& call) {
  return handler::run_json_handler(kPostSubscription, call, change_subscriptions);
}

http::Response get_notifications(const handler::Call& call) {
  return handler::run_json_handler(kGetNotifications, call, list_log);
}

http::Response test_notification(const handler::Call& call) {
  return handler::run_json_handler(kTestNotification, call, send_test);
}

}  // namespace zu::notify
