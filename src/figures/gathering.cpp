/*
 * Gathers the data of a figures request: loads the calendar, reads the operator, feeds each plan
 * selected for that operator and location into PlanFigures, then each fee task into
 * TempWorkFigures. The calendar is loaded into `out` before PlanFigures is built, because
 * PlanFigures keeps a pointer to `out.calendar`.
 */
#include "figures/gathering.hpp"

#include "base/log.hpp"
#include "exports/fee_statement.hpp"
#include "plans/plan_rules.hpp"
#include "plans/plan_selection.hpp"
#include "plans/storage.hpp"
#include "review/filters.hpp"
#include "tempwork/fee_selection.hpp"
#include "tempwork/rules.hpp"

namespace zu::figures {

namespace {

// The paid work of an approved task, as the fee statement pays it.
void add_task(TempWorkFigures& figures, const tempwork::TemporaryTask& task) {
  // Return-to-stock tasks are paid per plan line, to the line's worker: the line's hours times its
  // count. A task without lines adds nothing. Day work is paid to the task's repairer, and any
  // other repair type adds nothing.
  if (task.repair_type == tempwork::kReturnToStock) {
    if (!task.lines) return;
    for (const plans::PlanLine& line : *task.lines) {
      figures.add(task.actual_completion_date, line.worker, plans::hours_of(line.process_hours) * line.times,
                  exports::process_fee(line.times, line.process_hours));
    }
  } else if (task.repair_type == tempwork::kDayWork) {
    figures.add(task.actual_completion_date, task.repairer, plans::hours_of(task.work_hours),
                exports::day_work_fee(task.work_hours));
  }
}

}  // namespace

bool read_request_range(std::string_view log_name, const KpiRequest& request, MonthRange& out) {
  std::string error;
  if (read_range(request.from, request.to, out, error)) return true;
  // A bad range is only logged, at info level; the caller decides the reply.
  log::info("%s bad range: %s", log_name, error);
  return false;
}

db::Result gather_figures(db::Pool& db, std::string_view log_name, const KpiRequest& request, MonthRange range,
                          Figures& out) {
  if (db::Result error = plans::load_calendar(db, 0, out.calendar)) return error;
  const review::OperatorRow op = review::read_operator(db, request.operator_name, log_name);
  PlanFigures& plan_figures = out.plans.emplace(range, out.calendar);
  const std::string unreadable_row_log = std::string(log_name) + " scan Error";
  db::Result error = plans::for_each_selected_plan(
      db, plans::SelectedColumns::DataLocationWarn, review::figures_filter(op, request.location), unreadable_row_log,
      [&](plans::SelectedPlan& plan) {
        plan_figures.add(PlanDates{plan.location, plan.record.received_on, plan.record.actual_completion_date,
                                   plan.record.committed_completion_date, plan.warning_flag});
      });
  // A failed plan selection returns before out.temp_work is built.
  if (error) return error;
  TempWorkFigures& task_figures = out.temp_work.emplace(range);
  // The tasks are selected with a default-constructed PlanListRequest, not with the request's
  // operator or location.
  return tempwork::for_each_fee_task(db, tempwork::fee_selection_filter(review::PlanListRequest{}),
                                     [&](const tempwork::TemporaryTask& task) { add_task(task_figures, task); });
}

}  // namespace zu::figures
