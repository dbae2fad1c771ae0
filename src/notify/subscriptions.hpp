#pragma once
// Who is told: the subscriptions, kept by administrators, each change
// recorded in the audit trail.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "audit/trail.hpp"
#include "db/pool.hpp"
#include "notify/records.hpp"

namespace zu::notify {

// Why a subscription can't be kept as sent; empty when it can. A webhook
// needs an http or https URL with a host, an email a plain address; neither
// may hold blanks or control characters (an address is written into the
// mail's envelope and headers).
std::string subscription_fault(const Subscription& subscription);

db::Result list_subscriptions(db::Pool& db, json::List<Subscription>& out, std::int32_t& total);

// The subscription `id`; nothing in `out` when there is none.
db::Result read_subscription(db::Executor& db, std::int32_t id, std::optional<Subscription>& out);

// Adds `subscription` (its ID and creation time are set) with its audit row.
db::Result add_subscription(db::Pool& db, Subscription& subscription, const audit::Actor& actor);

// Removes subscription `id` with its audit row; its pending notices end
// failed. `found` false when there was none (nothing is recorded).
db::Result remove_subscription(db::Pool& db, std::int32_t id, const audit::Actor& actor, bool& found);

}  // namespace zu::notify
