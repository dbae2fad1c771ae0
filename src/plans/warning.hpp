#pragma once
// The overdue warning rule `warn_zu_plan`: three deadlines of a plan measured
// in working days.
#include <cstdint>
#include <string_view>

#include "plans/calendar.hpp"
#include "plans/records.hpp"

namespace zu::plans {

// Working days a plan may wait for its quotation, counted from dispatch.
inline constexpr std::int64_t kQuotationDays = 5;
// Working days the customer may take to confirm, counted from the quotation.
inline constexpr std::int64_t kConfirmationDays = 15;
// A plan is warned when fewer working days than this are left to its
// committed completion date.
inline constexpr std::int64_t kCompletionMarginDays = 3;

// The five date texts the rule reads.
struct WarningDates {
  std::string_view dispatch;   // dispath_date
  std::string_view quotation;  // rqd
  std::string_view confirmed;  // rod
  std::string_view committed;  // ccd
  std::string_view completed;  // acd
};

// 1 when the plan is to be warned on `today`, else 0. The first rule that
// warns decides: quotation (no rqd: more than 5 working days since dispatch),
// confirmation (rqd but no rod: more than 15 since the quotation), completion
// (ccd but no acd: fewer than 3 left, or the date is today or past). Dates that
// can't be read count as the zero date.
std::int32_t warn_zu_plan(const WarningDates& dates, const Calendar& calendar, Day today);
std::int32_t warn_zu_plan(const RepairPlan& plan, const Calendar& calendar, Day today);

}  // namespace zu::plans
