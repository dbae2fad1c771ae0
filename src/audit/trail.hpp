#pragma once
// The audit trail in the database: recording inside a change's transaction,
// and the walk that checks the chain.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audit/chain.hpp"
#include "db/pool.hpp"

namespace zu::audit {

// Who asks for a change and through what, as the trail names them: the
// session's user name (or "system", "cli") and the handler or command.
struct Actor {
  std::string operator_name;
  std::string action;
};

// The entry of one row's change by `actor`: `before` NULL for a creation,
// `after` NULL for a deletion.
Entry row_change(const Actor& actor, std::string entity, std::string entity_id, std::string entity_key,
                 std::optional<std::string> before, std::optional<std::string> after);

// Takes the chain's lock for the rest of the transaction. A change that must
// know what it wrote (a new row's ID) takes it before writing, so changes of
// the same tables and their rows are made one transaction at a time.
db::Result lock_chain(db::Executor& transaction);

// Appends `entries` (their `at` set to now when empty) to the chain, inside
// the transaction of the change they describe: they are written together
// with it or not at all. Takes the chain head's lock first, so concurrent
// changes chain one after the other.
db::Result record(db::Executor& transaction, std::vector<Entry> entries);

// Rows are inserted this many to a statement (9 values each: within every
// database's limit of bound values).
inline constexpr std::size_t kEntriesPerInsert = 50;
// The insert of `rows` entries (1 to kEntriesPerInsert).
std::string insert_entries_statement(std::size_t rows);

// Retention: removes the rows recorded before `cutoff` (UTC text as `at`
// reads it) and records one row saying how many (operator "system", action
// "audit_retention", entity "audit"), in one transaction under the chain's
// lock. The head's anchor keeps the hash of the last row removed: the first
// row kept chains from it, so the chain stays verifiable. `removed` is 0 when
// nothing was old enough (and then nothing is recorded).
db::Result remove_expired(db::Pool& db, const std::string& cutoff, std::int64_t& removed);

struct Verification {
  std::int64_t checked = 0;               // rows whose hash matched
  std::int32_t last_id = 0;               // the last of them
  std::optional<std::int32_t> broken_at;  // the first row that didn't
  std::string why;                        // what was wrong; empty while intact

  bool intact() const { return why.empty(); }
};

// Walks the chain in ID order from the first row (chained from the head's
// anchor) and checks each hash, and that the head names a row it met.
db::Result verify(db::Pool& db, Verification& out);

}  // namespace zu::audit
