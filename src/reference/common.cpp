/*
 * Shared import and delete steps: a lookup that reports the id of the last row it reads, and a
 * loop that deletes listed rows one statement at a time and logs the first failure before
 * reporting it.
 */
#include "reference/common.hpp"

#include "base/log.hpp"
#include "handler/replies.hpp"
#include "db/listing.hpp"
#include "base/console.hpp"

namespace zu::reference {

bool last_matching_id(db::Pool& db, std::string_view lookup, const db::Params& params, const std::string& key,
                      std::int32_t& id) {
  // Reset first, so a lookup that returns no rows still answers true with id 0.
  id = 0;
  db::Result row_error;
  const db::Result error = db.query(lookup, params, [&](db::Row& row) {
    if (row_error) return;  // the import stops at the first unreadable row
    const std::int32_t read = row.integer_or_zero(0);
    if (row.error()) {
      row_error = row.error();
      return;
    }
    // Each readable row overwrites id, so with two matches the later one wins.
    id = read;
  });
  if (error) {
    log::error("%s %s err:%v", lookup, key, *error);
    return false;
  }
  if (row_error) {
    log::error("%s %s scan err:%v", lookup, key, *row_error);
    return false;
  }
  return true;
}

std::int32_t delete_rows(db::Pool& db, std::string_view statement, const std::vector<std::int32_t>& ids,
                         std::string_view log_name) {
  for (const std::int32_t id : ids) {
    print_line(std::string(statement) + " " + std::to_string(id));
    if (db::Result error = db.exec(statement, {id})) {
      log::info("%s Exec Error: %v", log_name, *error);
      return kRefused;
    }
  }
  return kDone;
}

}  // namespace zu::reference
