#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "handler/handler.hpp"
#include "plans/plan_selection.hpp"

namespace zu::review {

// The workbook's 26 headings, and the cells of one selected plan (its stored
// record, location and contract number; the material task as a link to the
// issue tracker).
extern const std::initializer_list<std::string_view> kPlanWorkbookHeadings;
std::vector<std::string> plan_workbook_row(const plans::SelectedPlan& selected, const std::string& tracker_url);

// /u_zu/export_zu_plan: every plan the listing's filters (and an acd range)
// select, one row of 26 columns each.
http::Response export_zu_plan(const handler::Call& call);

}  // namespace zu::review
