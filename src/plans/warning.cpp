/*
 * Applies the overdue warning rule to a plan's date texts, counting working days with the
 * calendar. The record overload gathers its five dates and hands them to the date-text version.
 * That version returns 1 from the first rule that warns, else 0.
 */
#include "plans/warning.hpp"

namespace zu::plans {

namespace {

// Working days from `start` to today exceed `limit`; nothing when start is
// today or later.
bool waited_longer_than(std::string_view start_text, std::int64_t limit, const Calendar& calendar, Day today) {
  const Day start = read_date(start_text);
  return start < today && calendar.count(start, today) > limit;
}

bool completion_due(std::string_view committed_text, const Calendar& calendar, Day today) {
  const Day committed = read_date(committed_text);
  // A committed date of today or earlier warns without counting. Otherwise, for example, 2 working
  // days left is below the margin of 3 and warns.
  if (today >= committed) return true;
  return calendar.count(today, committed) < kCompletionMarginDays;
}

}  // namespace

std::int32_t warn_zu_plan(const WarningDates& dates, const Calendar& calendar, Day today) {
  if (dates.quotation.empty()) {
    if (waited_longer_than(dates.dispatch, kQuotationDays, calendar, today)) return 1;
  } else if (dates.confirmed.empty()) {
    if (waited_longer_than(dates.quotation, kConfirmationDays, calendar, today)) return 1;
  }
  // Checked whenever neither earlier rule returned, whichever quotation branch ran.
  if (!dates.committed.empty() && dates.completed.empty()) {
    if (completion_due(dates.committed, calendar, today)) return 1;
  }
  return 0;
}

std::int32_t warn_zu_plan(const RepairPlan& plan, const Calendar& calendar, Day today) {
  return warn_zu_plan(WarningDates{plan.dispatch_date, plan.quoted_on, plan.repair_confirmed_on,
                                   plan.committed_completion_date, plan.actual_completion_date},
                      calendar, today);
}

}  // namespace zu::plans
