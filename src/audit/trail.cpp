/*
 * Writes the audit hash chain and checks it. record takes the head row's lock with kLockHead,
 * which also adds the entry count to `entries`. It then reads the last hash, chains each entry
 * from the one before through chain_hash, inserts the rows in batches, and stores the new last
 * hash on the head. remove_expired deletes old rows under the same lock, keeps the last removed
 * row's hash as the head's anchor, and records itself through record. verify recomputes every hash
 * from the anchor onward, outside any transaction, and checks that the head's last hash was met.
 */
#include "audit/trail.hpp"

#include <algorithm>
#include <tuple>

#include "audit/sql.hpp"
#include "audit/times.hpp"
#include "base/json.hpp"

namespace zu::audit {

namespace {

// Held in the single audit_head row with ID 1: the two hashes that the chain's two ends hang from.
struct Head {
  std::string last_hash;  // of the newest row
  std::string anchor;     // of the last row retention removed
};

db::Result read_head(db::Executor& db, Head& head) {
  bool found = false;
  db::Result error = db.query(sql::kSelectHead, {}, [&](db::Row& row) {
    head.last_hash = row.text_or_empty(0);
    head.anchor = row.text_or_empty(1);
    found = true;
  });
  // A query that returns no row is not a database error, so a missing head row is turned into one
  // here.
  if (!error && !found) error = db::Error{"the audit chain's head row is missing (run --init-db)", ""};
  return error;
}

// The entry's texts are moved into the statement's values: a plan's record
// is a kilobyte or more, and an import records thousands.
void add_insert_params(db::Params& params, Entry&& entry, const std::string& hash) {
  // The order must match kInsertEntries' column list: at, operator, action, entity, entity_id,
  // entity_key, before, after, hash.
  params.emplace_back(std::move(entry.at));
  params.emplace_back(std::move(entry.operator_name));
  params.emplace_back(std::move(entry.action));
  params.emplace_back(std::move(entry.entity));
  params.emplace_back(std::move(entry.entity_id));
  params.emplace_back(std::move(entry.entity_key));
  // An absent before (a creation) or after (a deletion) is bound as SQL NULL, not as empty text.
  for (std::optional<std::string>* record : {&entry.before, &entry.after}) {
    if (*record) {
      params.emplace_back(std::move(**record));
    } else {
      params.emplace_back(db::Null{});
    }
  }
  // hash is copied, not moved, because the caller chains the next entry from it.
  params.emplace_back(hash);
}

Entry read_entry(db::Row& row) {
  Entry entry;
  // Columns 0 (ID) and 9 (hash) are not part of the entry; verify reads them itself.
  entry.at = row.text_or_empty(1);
  entry.operator_name = row.text_or_empty(2);
  entry.action = row.text_or_empty(3);
  entry.entity = row.text_or_empty(4);
  entry.entity_id = row.text_or_empty(5);
  entry.entity_key = row.text_or_empty(6);
  entry.before = row.text(7);
  entry.after = row.text(8);
  return entry;
}

// What the retention row records.
struct RetentionNote {
  std::int64_t removed = 0;
  std::int32_t through_id = 0;
  std::string older_than;
  std::string anchor;
  static constexpr auto json_fields() {
    return std::tuple{
        json::field("removed", &RetentionNote::removed), json::field("through_id", &RetentionNote::through_id),
        json::field("older_than", &RetentionNote::older_than), json::field("anchor", &RetentionNote::anchor)};
  }
};

}  // namespace

Entry row_change(const Actor& actor, std::string entity, std::string entity_id, std::string entity_key,
                 std::optional<std::string> before, std::optional<std::string> after) {
  return Entry{.operator_name = actor.operator_name,
               .action = actor.action,
               .entity = std::move(entity),
               .entity_id = std::move(entity_id),
               .entity_key = std::move(entity_key),
               .before = std::move(before),
               .after = std::move(after)};
}

std::string insert_entries_statement(std::size_t rows) {
  std::string text(sql::kInsertEntries);
  for (std::size_t i = 0; i < rows; ++i) {
    if (i) text += ", ";
    text += sql::kEntryValues;
  }
  return text;
}

db::Result lock_chain(db::Executor& transaction) {
  std::int64_t locked = 0;
  // Adding 0 to the entry count touches the head row only to take its row lock, and leaves the
  // count as it was.
  if (db::Result error = transaction.exec(sql::kLockHead, {0}, &locked)) return error;
  // locked is the number of rows the update hit; anything but 1 means there is no head row with ID
  // 1.
  if (locked != 1) return db::Error{"the audit chain's head row is missing (run --init-db)", ""};
  return std::nullopt;
}

db::Result record(db::Executor& transaction, std::vector<Entry> entries) {
  if (entries.empty()) return std::nullopt;
  std::int64_t locked = 0;
  // One statement both takes the lock and adds this call's entry count to the head.
  if (db::Result error = transaction.exec(sql::kLockHead, {static_cast<std::int32_t>(entries.size())}, &locked)) {
    return error;
  }
  if (locked != 1) return db::Error{"the audit chain's head row is missing (run --init-db)", ""};
  Head head;
  if (db::Result error = read_head(transaction, head)) return error;
  // The first entry chains from the newest row's hash. It is read under the lock, so no other
  // writer can append in between.
  std::string hash = std::move(head.last_hash);
  // All entries of this call that lack a time share this one timestamp.
  const std::string now = utc_now();
  // SQLite and PostgreSQL give the rows of one statement their IDs in the
  // order of their values, which the chain's order needs; SQL Server doesn't
  // promise it, so there each row has a statement of its own.
  const std::size_t per_insert = transaction.dialect() == db::Dialect::SqlServer ? 1 : kEntriesPerInsert;
  for (std::size_t start = 0; start < entries.size(); start += per_insert) {
    // The last batch may be short: 120 entries at 50 per insert go in as 50, 50 and 20.
    const std::size_t rows = std::min(per_insert, entries.size() - start);
    db::Params params;
    // Nine bound values per row, matching kEntryValues.
    params.reserve(rows * 9);
    for (std::size_t i = start; i < start + rows; ++i) {
      Entry& entry = entries[i];
      if (entry.at.empty()) entry.at = now;
      // The hash is computed before the entry is moved into params. It covers the entry's columns,
      // including the `at` just filled in.
      hash = chain_hash(hash, entry);
      add_insert_params(params, std::move(entry), hash);
    }
    if (db::Result error = transaction.exec(insert_entries_statement(rows), params)) return error;
  }
  // An insert error returns before this point, so the head's hash only moves after every row was
  // written.
  return transaction.exec(sql::kUpdateHeadHash, {hash});
}

db::Result remove_expired(db::Pool& db, const std::string& cutoff, std::int64_t& removed) {
  removed = 0;
  // The lock, the delete, the new anchor and the retention entry all run in this one transaction.
  return db.transaction([&](db::Transaction& tx) -> db::Result {
    // Locking first means no record() can append between finding the last expired row and moving
    // the anchor.
    if (db::Result error = lock_chain(tx)) return error;
    RetentionNote note{.older_than = cutoff};
    bool found = false;
    db::Result error = tx.query(sql::kSelectLastExpired, {cutoff}, [&](db::Row& row) {
      note.through_id = row.integer_or_zero(0);
      note.anchor = row.text_or_empty(1);
      // found stays false when reading the row's columns failed.
      found = !row.error();
    });
    // No row is older than the cutoff: nothing is deleted or recorded, and removed stays 0.
    if (error || !found) return error;
    // The delete goes by ID, so it removes every row up to the newest expired one, in chain order.
    if ((error = tx.exec(sql::kDeleteThrough, {note.through_id}, &note.removed))) return error;
    // The first row kept was chained from the last removed row's hash, so that hash becomes the
    // anchor the walk starts from.
    if ((error = tx.exec(sql::kUpdateHeadAnchor, {note.anchor}))) return error;
    Entry entry = row_change(Actor{"system", "audit_retention"}, "audit", std::to_string(note.through_id), "",
                             std::nullopt, json::encode(note));
    // record locks the head row again inside the same transaction, and chains the note after the
    // rows that were kept.
    if ((error = record(tx, {std::move(entry)}))) return error;
    removed = note.removed;
    return std::nullopt;
  });
}

db::Result verify(db::Pool& db, Verification& out) {
  // Reset so that a reused Verification carries no earlier result.
  out = {};
  // The first row kept chains from the last row retention removed.
  Head head;
  // Read outside any transaction, so changes can append while the walk runs.
  if (db::Result error = read_head(db, head)) return error;
  std::string previous = head.anchor;
  // The head read before the walk must name a row the walk meets (or the
  // anchor, when nothing was recorded since): rows a change appends during
  // the walk come after it.
  bool head_seen = head.last_hash == previous;
  db::Result row_error;
  db::Result error = db.query(sql::kSelectChain, {}, [&](db::Row& row) {
    // After a break or a read error the remaining rows are passed over; the query still runs to
    // its end.
    if (out.broken_at || row_error) return;
    const std::int32_t id = row.integer_or_zero(0);
    const Entry entry = read_entry(row);
    const std::string stored = row.text_or_empty(9);
    if (row.error()) {
      row_error = row.error();
      return;
    }
    // Each expected hash depends on the stored hash of the row before. An edited row fails at
    // itself, and a removed row fails at the row after it.
    const std::string expected = chain_hash(previous, entry);
    if (stored != expected) {
      out.broken_at = id;
      out.why = "its hash doesn't match its columns and the row before";
      return;
    }
    // Once the head's hash has been met, rows that come later cannot unset it.
    head_seen = head_seen || stored == head.last_hash;
    previous = stored;
    out.last_id = id;
    ++out.checked;
  });
  if (error) return error;
  if (row_error) return row_error;
  // A broken row is reported through out, not as an error result.
  if (out.broken_at) return std::nullopt;
  // Every checked row matched, yet the head's hash was never met: the chain ends early or its tail
  // differs.
  if (!head_seen) {
    out.why = "the chain's head names another last row: rows after row " + std::to_string(out.last_id) +
              " were removed or replaced";
  }
  return std::nullopt;
}

}  // namespace zu::audit
