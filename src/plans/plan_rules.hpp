#pragma once
// Rules over one plan record that need no database: the derived fields an
// edit recomputes, who takes part in a plan, and the approved form of a plan.
#include <string>
#include <string_view>

#include "plans/calendar.hpp"
#include "plans/records.hpp"

namespace zu::plans {

inline constexpr std::string_view kApproved = "已审核";
inline constexpr std::string_view kNoQuotation = "未报价";

// "是" when acd sorts after ccd byte by byte, "否" otherwise, empty when
// either is empty.
std::string overdue_of(const std::string& acd, const std::string& ccd);

// Working days from dispatch to quotation as decimal digits ("0" when the
// quotation is not after dispatch), "未报价" without a quotation date.
std::string quotation_of(std::string_view dispatch, std::string_view quotation, const Calendar& calendar);

// Hours of a line's decimal text; text that is not a number counts as 0.
double hours_of(std::string_view text);

// Sum of hours × times over the lines, "%.2f"; "0.00" for no lines.
std::string total_work_time(const json::List<PlanLine>& lines);

// The plan's repairer or the user of one of its lines, compared byte for byte.
bool is_participant(const RepairPlan& plan, const std::string& user);

// overdue, quotation, if_warn and total_work_time of an edited plan.
void recompute_derived_fields(RepairPlan& plan, const Calendar& calendar, Day today);

// The stored plan with the sent lines, each marked approved, its total work
// time recomputed and its state approved; nothing else of `sent` is used.
RepairPlan approved_plan(const RepairPlan& stored, const RepairPlan& sent);

}  // namespace zu::plans
