#pragma once
// The notification routes, for administrators: subscriptions, the delivery
// log and a test notice.
#include "handler/handler.hpp"

namespace zu::notify {

http::Response get_subscriptions(const handler::Call& call);
http::Response post_subscription(const handler::Call& call);
http::Response get_notifications(const handler::Call& call);
http::Response test_notification(const handler::Call& call);

}  // namespace zu::notify
