/*
 * Implements PlanFilter's builders on top of db::Filter. Each contains-method names one column of
 * the plan table, location_is requires an exact match, and the state methods add fixed conditions
 * from the plan statements. The completion-date conditions bind their date as a value. Every
 * builder returns the filter itself, so calls chain. sort_column maps each SortKey to its
 * bracketed column, falling back to the ID, and descending_by appends DESC to that column.
 */
#include "plans/plan_filter.hpp"

#include "plans/sql.hpp"

namespace zu::plans {

PlanFilter& PlanFilter::id_contains(db::Dialect dialect, const std::string& text) {
  // Unlike the other columns, the ID test takes the dialect and passes it on to the base class's
  // own helper for column "ID".
  db::Filter::id_contains(dialect, "ID", text);
  return *this;
}

PlanFilter& PlanFilter::column_contains(std::string_view column, const std::string& text) {
  contains(column, text);
  return *this;
}

PlanFilter& PlanFilter::repair_id_contains(const std::string& text) { return column_contains("repair_id", text); }
PlanFilter& PlanFilter::repairer_contains(const std::string& text) { return column_contains("repairer", text); }
// Several columns go by short names: repair state is column rs, material status ms, and the
// product's id and name p_id and p_name.
PlanFilter& PlanFilter::repair_state_contains(const std::string& text) { return column_contains("rs", text); }
PlanFilter& PlanFilter::regional_head_contains(const std::string& text) {
  return column_contains("regional_head", text);
}
PlanFilter& PlanFilter::material_status_contains(const std::string& text) { return column_contains("ms", text); }
PlanFilter& PlanFilter::product_id_contains(const std::string& text) { return column_contains("p_id", text); }
PlanFilter& PlanFilter::product_name_contains(const std::string& text) { return column_contains("p_name", text); }
PlanFilter& PlanFilter::station_contains(const std::string& text) { return column_contains("station", text); }
PlanFilter& PlanFilter::location_contains(const std::string& text) { return column_contains("location", text); }
PlanFilter& PlanFilter::location_is(const std::string& text) {
  equals("location", text);
  return *this;
}
PlanFilter& PlanFilter::line_user_contains(const std::string& text) { return column_contains("produce_user", text); }

PlanFilter& PlanFilter::finished(bool done) {
  where(done ? sql::kFinished : sql::kOpen);
  return *this;
}

PlanFilter& PlanFilter::finished_and_approved(bool approved) {
  where(approved ? sql::kApprovedFinished : sql::kNotApprovedFinished);
  return *this;
}

PlanFilter& PlanFilter::approved() {
  where(sql::kApproved);
  return *this;
}

PlanFilter& PlanFilter::completed_from(const std::string& date) {
  where(sql::kAcdFrom, {date});
  return *this;
}

PlanFilter& PlanFilter::completed_to(const std::string& date) {
  where(sql::kAcdTo, {date});
  return *this;
}

PlanFilter& PlanFilter::nothing() {
  where(sql::kNoRow);
  return *this;
}

std::string_view sort_column(SortKey key) {
  switch (key) {
    case SortKey::Customer: return "[customer]";
    case SortKey::RegionalHead: return "[regional_head]";
    case SortKey::Repairer: return "[repairer]";
    case SortKey::RepairState: return "[rs]";
    case SortKey::CommittedDate: return "[ccd]";
    // Id, and any value outside the enumeration, leaves the switch and gets "[ID]".
    case SortKey::Id: break;
  }
  return "[ID]";
}

// Only the column's direction is set here. tie_free_order appends the ID tie-break later, unless
// the text already names [ID], as descending_by(SortKey::Id) does.
std::string descending_by(SortKey key) { return std::string(sort_column(key)) + " DESC"; }

}  // namespace zu::plans
