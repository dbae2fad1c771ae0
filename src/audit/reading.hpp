#pragma once
// Reading the trail: the condition of a request's filters, its rows newest
// first (a page or all of them), and what changed in a row, as text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audit/records.hpp"
#include "db/listing.hpp"
#include "db/pool.hpp"

namespace zu::audit {

// The condition of the request's filters. false with `error` naming the
// filter when `from` or `to` is neither a local date nor a date-time.
bool selection_filter(const AuditRequest& request, db::Filter& out, std::string& error);

// Page `index` (from 1) of `count` rows of the selection, newest first; the
// selection's row count. A failed count answers 0 and no rows, a failed page
// the count and no rows (both logged under "get_audit").
std::int32_t read_audit_page(db::Pool& db, const db::Filter& filter, std::int32_t index, std::int32_t count,
                             json::List<AuditRow>& out);

// The listing's statements and the workbook's select, for a reader of their
// text without a database.
const db::ListingSpec& audit_listing_spec();
db::Statement audit_rows_statement(db::Dialect dialect, const db::Filter& filter);

// Every row of the selection, newest first, one at a time.
db::Result for_each_audit_row(db::Pool& db, const db::Filter& filter, const std::function<void(AuditRow&)>& use);

// The fields of a row's record that differ between `before` and `after`, one
// "field: old → new" each, in the record's order: for a creation every field
// that isn't empty ("field:  → new"), for a deletion every field that wasn't.
// Strings are shown as they are, other values as JSON. A record that isn't a
// JSON object is compared whole under the field name "record".
std::vector<std::string> changed_fields(const std::optional<std::string>& before,
                                        const std::optional<std::string>& after);

}  // namespace zu::audit
