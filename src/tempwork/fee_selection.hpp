#pragma once
// The fee statement's selection of approved tasks, newest first.
#include <cstdint>
#include <optional>

#include "db/query.hpp"
#include "review/records.hpp"

namespace zu::tempwork {

// Approved tasks; the order number, the product number and the acd range of
// the request narrow them.
db::Filter fee_selection_filter(const review::PlanListRequest& request);

// One statement of the selection: all of it, or on SQLite the next chunk
// below the ID `below` (see reads_in_chunks).
db::Result fee_selection_statement(db::Dialect dialect, const db::Filter& condition, std::optional<std::int32_t> below,
                                   db::Statement& out);

}  // namespace zu::tempwork
