#pragma once
// The fee statement's selection of approved tasks, newest first.
#include <cstdint>
#include <functional>
#include <optional>

#include "db/pool.hpp"
#include "db/query.hpp"
#include "review/records.hpp"
#include "tempwork/records.hpp"

namespace zu::tempwork {

// Approved tasks; the order number, the product number and the acd range of
// the request narrow them.
db::Filter fee_selection_filter(const review::PlanListRequest& request);

// One statement of the selection: all of it, or on SQLite the next chunk
// below the ID `below` (see reads_in_chunks).
db::Result fee_selection_statement(db::Dialect dialect, const db::Filter& condition, std::optional<std::int32_t> below,
                                   db::Statement& out);

// Reads every task of the filter, newest first, each statement printed
// before it runs. A row that can't be read is logged and left out;
// undecodable data gives a task with the fields that decoded.
db::Result for_each_fee_task(db::Pool& db, const db::Filter& condition,
                             const std::function<void(const TemporaryTask&)>& on_task);

}  // namespace zu::tempwork
