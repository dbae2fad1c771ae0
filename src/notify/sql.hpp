#pragma once
// Statements on tables `subscription` and `notification`, in neutral form
// (see db/dialect.hpp): every value is a bound parameter.
#include <string_view>

namespace zu::notify::sql {

// ---- subscription ----

inline constexpr std::string_view kSelectSubscriptions =
    "SELECT [ID], [location], [channel], [target], [created_by], [created_at] FROM [subscription] ORDER BY [ID]";

inline constexpr std::string_view kCountSubscriptions = "SELECT COUNT(*) FROM [subscription]";
inline constexpr std::string_view kSelectSubscription =
    "SELECT [ID], [location], [channel], [target], [created_by], [created_at] FROM [subscription] WHERE [ID] = ?";
inline constexpr std::string_view kInsertSubscription =
    "INSERT INTO [subscription] ([location], [channel], [target], [created_by], [created_at]) VALUES (?, ?, ?, ?, ?)";
inline constexpr std::string_view kDeleteSubscription = "DELETE FROM [subscription] WHERE [ID] = ?";

// ---- notification: the outbox and its delivery log ----

// One notice per subscription for the plan's location (or for all): event,
// plan ID, repair order number, payload, next attempt, created, location.
inline constexpr std::string_view kQueueForLocation =
    "INSERT INTO [notification] ([event], [subscription_id], [channel], [target], [plan_id], [repair_id], "
    "[payload], [state], [attempts], [next_attempt], [created_at]) "
    "SELECT ?, [ID], [channel], [target], ?, ?, ?, 'pending', 0, ?, ? FROM [subscription] "
    "WHERE [location] = ? OR [location] = ''";

// A notice sent at once (the test event), inserted as claimed for its one attempt.
inline constexpr std::string_view kInsertClaimed =
    "INSERT INTO [notification] ([event], [subscription_id], [channel], [target], [payload], [state], "
    "[attempts], [next_attempt], [created_at]) VALUES (?, ?, ?, ?, ?, 'pending', 1, ?, ?)";

// A removed subscription's notices end with it.
inline constexpr std::string_view kFailPendingOfSubscription =
    "UPDATE [notification] SET [state] = 'failed', [last_error] = ? WHERE [subscription_id] = ? AND [state] = "
    "'pending'";

// The due notices, oldest due first (a page of them through db::Page).
inline constexpr std::string_view kNotificationTable = "notification";
inline constexpr std::string_view kDueColumns = "[ID], [event], [channel], [target], [payload], [attempts]";
inline constexpr std::string_view kDueCondition = "[state] = 'pending' AND [next_attempt] <= ?";
inline constexpr std::string_view kDueOrder = "[next_attempt], [ID]";

// Claiming counts the attempt and moves the next one past the attempt's
// time, so no other pass (or process) takes the notice meanwhile; a crash
// mid-attempt leaves it due again once that time has passed.
inline constexpr std::string_view kClaim =
    "UPDATE [notification] SET [attempts] = [attempts] + 1, [next_attempt] = ? "
    "WHERE [ID] = ? AND [state] = 'pending' AND [next_attempt] <= ?";
inline constexpr std::string_view kMarkSent =
    "UPDATE [notification] SET [state] = 'sent', [sent_at] = ?, [last_error] = NULL WHERE [ID] = ? AND [state] = "
    "'pending'";
inline constexpr std::string_view kMarkRetry =
    "UPDATE [notification] SET [next_attempt] = ?, [last_error] = ? WHERE [ID] = ? AND [state] = 'pending'";
inline constexpr std::string_view kMarkFailed =
    "UPDATE [notification] SET [state] = 'failed', [last_error] = ? WHERE [ID] = ? AND [state] = 'pending'";

inline constexpr std::string_view kCountPending = "SELECT COUNT(*) FROM [notification] WHERE [state] = 'pending'";

// The delivery log, newest first.
inline constexpr std::string_view kLogColumns =
    "[ID], [event], [subscription_id], [channel], [target], [plan_id], [repair_id], [state], [attempts], "
    "[next_attempt], [last_error], [created_at], [sent_at]";
inline constexpr std::string_view kLogOrder = "[ID] DESC";

}  // namespace zu::notify::sql
