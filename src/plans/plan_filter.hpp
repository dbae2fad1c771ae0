#pragma once
// The conditions and orders under which the plan views and workbooks select
// stored plans. Each names its column or fixed condition here, beside the
// table's other statements; the views decide which of them apply. Every
// value is bound.
#include <string>
#include <string_view>

#include "db/dialect.hpp"
#include "db/query.hpp"

namespace zu::plans {

class PlanFilter : public db::Filter {
 public:
  // Contains-filters; each does nothing for an empty text.
  PlanFilter& id_contains(db::Dialect dialect, const std::string& text);
  PlanFilter& repair_id_contains(const std::string& text);
  PlanFilter& repairer_contains(const std::string& text);
  PlanFilter& repair_state_contains(const std::string& text);
  PlanFilter& regional_head_contains(const std::string& text);
  PlanFilter& material_status_contains(const std::string& text);
  PlanFilter& product_id_contains(const std::string& text);
  PlanFilter& product_name_contains(const std::string& text);
  PlanFilter& station_contains(const std::string& text);
  PlanFilter& location_contains(const std::string& text);
  PlanFilter& location_is(const std::string& text);
  // The people of the plan's lines (column produce_user).
  PlanFilter& line_user_contains(const std::string& text);

  // Finished (not to be repaired, or repaired) or still open.
  PlanFilter& finished(bool done);
  // Finished and approved as a whole, or finished and not (yet) approved.
  PlanFilter& finished_and_approved(bool approved);
  PlanFilter& approved();
  // The completion date on or after / on or before a date text.
  PlanFilter& completed_from(const std::string& date);
  PlanFilter& completed_to(const std::string& date);
  // Matches no plan at all.
  PlanFilter& nothing();

 private:
  PlanFilter& column_contains(std::string_view column, const std::string& text);
};

// The columns the plan listings may be sorted by.
enum class SortKey { Customer, RegionalHead, Repairer, RepairState, CommittedDate, Id };

// "[customer]" and so on: the column of a sort key.
std::string_view sort_column(SortKey key);

// Orders of the plan views (neutral text; see db::order_by for rows without a
// value). Orders that can tie end with the ID, so that every plan lands on
// exactly one page; ties keep the order the listings have always shown on the
// embedded database: newest first for acd, oldest first for ccd and the sort
// keys' columns.
inline constexpr std::string_view kNewestFirst = "[ID] DESC";
inline constexpr std::string_view kLatestCompletedFirst = "[acd] DESC, [ID] DESC";
inline constexpr std::string_view kEarliestCommittedFirst = "[ccd] ASC, [ID] ASC";
// By a sort key's column, descending, ties oldest first.
std::string descending_by(SortKey key);

}  // namespace zu::plans
