/*
 * Reads the audit trail back. selection_filter turns a request's exact-match and time filters into
 * a db::Filter. read_audit_page passes that filter to the generic listing, and for_each_audit_row
 * to an ordered select that streams every row. read_row maps the selected columns by position, and
 * raw_record keeps each stored record as raw JSON for the reply. changed_fields compares two
 * records field by field for the workbook.
 */
#include "audit/reading.hpp"

#include <utility>

#include "audit/sql.hpp"
#include "audit/times.hpp"
#include "base/log.hpp"

namespace zu::audit {

namespace {

constexpr db::ListingSpec kAuditListing{
    .log_name = "get_audit", .table = sql::kListingTable, .columns = sql::kListingColumns, .order = sql::kListingOrder};

// Stored records are JSON objects written by the service; a text changed by
// hand into something else still leaves the reply valid JSON, as a string.
json::Raw raw_record(std::optional<std::string> text) {
  if (!text) return {};
  simdjson::dom::element root;
  // Valid JSON passes through untouched; anything else is re-encoded as a JSON string, so the text
  // abc becomes "abc" with its quotes.
  if (json::parse(std::string_view(*text), root)) return json::Raw{std::move(text)};
  std::string quoted;
  json::append_string(quoted, *text);
  return json::Raw{std::move(quoted)};
}

AuditRow read_row(db::Row& row) {
  AuditRow out;
  // Columns are read by position, so this order must match the order of the columns the statements
  // select.
  out.id = row.integer_or_zero(0);
  out.at = row.text_or_empty(1);
  out.operator_name = row.text_or_empty(2);
  out.action = row.text_or_empty(3);
  out.entity = row.text_or_empty(4);
  out.entity_id = row.text_or_empty(5);
  out.entity_key = row.text_or_empty(6);
  out.before = raw_record(row.text(7));
  out.after = raw_record(row.text(8));
  return out;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// A value as the workbook shows it: strings as they are, others as JSON.
std::string shown(simdjson::dom::element value) {
  std::string_view text;
  // get returns an error code, so a false code here means the value was a string.
  if (!value.get_string().get(text)) return std::string(text);
  return simdjson::minify(value);
}

// The fields of a record in their order; a text that isn't a JSON object is
// one field "record".
Fields fields_of(const std::optional<std::string>& text) {
  Fields out;
  if (!text) return out;
  simdjson::dom::element root;
  simdjson::dom::object object;
  // A parse failure and a root that isn't an object (a nonzero error from get) both fall back to
  // the single field.
  if (!json::parse(std::string_view(*text), root) || root.get_object().get(object)) {
    out.emplace_back("record", *text);
    return out;
  }
  // Keys keep the document's order; a repeated key gives two entries, of which find_field only
  // ever sees the first.
  for (auto [key, value] : object) out.emplace_back(std::string(key), shown(value));
  return out;
}

const std::string* find_field(const Fields& fields, const std::string& key) {
  for (const auto& [name, value] : fields) {
    if (name == key) return &value;
  }
  return nullptr;
}

// The span of a `from` or `to` filter; false with `error` when it is unreadable.
bool read_bound(std::string_view name, const std::string& text, LocalSpan& out, std::string& error) {
  const std::optional<LocalSpan> span = local_span(text);
  if (!span) {
    error = std::string(name) + ": not a date (YYYY-MM-DD) or date-time (YYYY-MM-DD HH:MM:SS): " + text;
    return false;
  }
  out = *span;
  return true;
}

}  // namespace

bool selection_filter(const AuditRequest& request, db::Filter& out, std::string& error) {
  // Reset first, so a reused filter keeps no earlier conditions.
  out = db::Filter{};
  if (!request.entity.empty()) out.equals("entity", request.entity);
  if (!request.entity_key.empty()) out.equals("entity_key", request.entity_key);
  if (!request.by.empty()) out.equals("operator", request.by);
  LocalSpan span;
  if (!request.from.empty()) {
    if (!read_bound("from", request.from, span, error)) return false;
    out.where(sql::kAtFrom, {utc_text(span.first)});
  }
  if (!request.to.empty()) {
    if (!read_bound("to", request.to, span, error)) return false;
    // The upper bound is span.past, the end of the span, so a bare date in `to` takes in that
    // whole day.
    out.where(sql::kAtBefore, {utc_text(span.past)});
  }
  return true;
}

std::int32_t read_audit_page(db::Pool& db, const db::Filter& filter, std::int32_t index, std::int32_t count,
                             json::List<AuditRow>& out) {
  return db::read_listing(db, kAuditListing, filter, index, count, out, read_row);
}

const db::ListingSpec& audit_listing_spec() { return kAuditListing; }

db::Statement audit_rows_statement(db::Dialect dialect, const db::Filter& filter) {
  return db::ordered_select(dialect, sql::kSelectListed, filter, sql::kListingOrder);
}

db::Result for_each_audit_row(db::Pool& db, const db::Filter& filter, const std::function<void(AuditRow&)>& use) {
  const db::Statement statement = audit_rows_statement(db.dialect(), filter);
  db::Result row_error;
  db::Result error = db.query(statement, [&](db::Row& row) {
    AuditRow item = read_row(row);
    // A row that fails to read is skipped rather than passed to `use`; the first such error is
    // kept and the scan goes on.
    if (row.error()) {
      if (!row_error) row_error = row.error();
      return;
    }
    use(item);
  });
  return error ? error : row_error;
}

std::vector<std::string> changed_fields(const std::optional<std::string>& before,
                                        const std::optional<std::string>& after) {
  const Fields old_fields = fields_of(before);
  const Fields new_fields = fields_of(after);
  // An empty text stands in for an absent side, so a field that was added or removed shows an
  // empty old or new value.
  static const std::string kNone;
  std::vector<std::string> lines;
  auto add = [&](const std::string& key, const std::string& old_value, const std::string& new_value) {
    // Equal values give no line, so a field that is empty on one side and missing on the other is
    // not listed.
    if (old_value != new_value) lines.push_back(key + ": " + old_value + " → " + new_value);
  };
  for (const auto& [key, value] : new_fields) {
    const std::string* old_value = find_field(old_fields, key);
    add(key, old_value ? *old_value : kNone, value);
  }
  // The second pass adds the fields only the old record had, after all of the new record's fields.
  for (const auto& [key, value] : old_fields) {
    if (!find_field(new_fields, key)) add(key, value, kNone);
  }
  return lines;
}

}  // namespace zu::audit
