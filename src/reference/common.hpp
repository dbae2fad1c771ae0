#pragma once
// Steps the product and process handlers share: the lookup an import makes
// before it writes a record, and deleting a list of rows one by one.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "handler/handler.hpp"

namespace zu::reference {

// The identifier of the row read last by `lookup` (0 when none). False when
// the select fails or a row cannot be read; that is logged with the lookup's
// text and `key` (the record's product number).
bool last_matching_id(db::Pool& db, std::string_view lookup, const db::Params& params, const std::string& key,
                      std::int32_t& id);

// Deletes the rows one statement each, in order, printing each statement and
// identifier first; stops at the first failure (logged "<log_name> Exec
// Error:"), leaving earlier deletions done. kDone or kRefused.
std::int32_t delete_rows(db::Pool& db, std::string_view statement, const std::vector<std::int32_t>& ids,
                         std::string_view log_name);

}  // namespace zu::reference
