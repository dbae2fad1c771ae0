#pragma once
// How listed plans are shown: stored dates shortened, the committed date in
// its short "/" form, an overdue mark from the shortened dates, and the
// orders the listings apply after reading a page. No database here.
#include <string>
#include <string_view>
#include <vector>

#include "plans/records.hpp"
#include "review/records.hpp"

namespace zu::review {

// A date longer than 2 bytes without its first two bytes (2024-05-06 →
// 24-05-06); shorter texts unchanged.
std::string short_date(const std::string& stored);

// The committed completion date as bytes 3 to 10 with every "-" made "/"
// (2024-05-06 and 2024-05-06 00:00:00 → 24/05/06). A text of 3 to 9 bytes,
// too short for that window, gives its bytes from the third to its end, the
// same way (2024-5-6 → 24/5/6); 1 or 2 bytes are unchanged.
std::string short_ccd(const std::string& stored);

// "是" when the shortened actual date sorts after the shortened committed
// date, "否" when not, empty when either is empty. "-" and "/" count as the
// same separator, so an actual date stored with "-" compares by its date
// with the committed date, which is always shown with "/".
std::string listed_overdue(const std::string& short_acd, const std::string& short_ccd);

// The display form of one listed plan, in place: the dates, ccd, overdue,
// and plan_data [] instead of null.
void to_display_form(plans::RepairPlan& plan);

// The finished listing's page, regrouped: consecutive plans of the same
// repairer form a run, each run is sorted by its (shortened) ccd descending,
// and the runs keep their page order.
std::vector<plans::RepairPlan> regroup_by_repairer(std::vector<plans::RepairPlan> page);

// The approved process listing's page by shortened acd descending.
void sort_by_acd_descending(std::vector<plans::RepairPlan>& page);

// A listing's reply: the total and the page's plans (data null when none).
PlanListReply listing_reply(std::int32_t total, std::vector<plans::RepairPlan> plans);

}  // namespace zu::review
