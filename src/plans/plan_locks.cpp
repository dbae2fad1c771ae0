/*
 * Keeps one process-wide lock table for each key kind, each a function-local static built on first
 * use, and hands out holds from it.
 */
#include "plans/plan_locks.hpp"

namespace zu::plans {

namespace {

KeyedLocks<std::int32_t>& plan_ids() {
  static KeyedLocks<std::int32_t> locks;
  return locks;
}

KeyedLocks<std::string>& repair_orders() {
  static KeyedLocks<std::string> locks;
  return locks;
}

}  // namespace

PlanIdLock lock_plan(std::int32_t id) { return plan_ids().lock(id); }

RepairOrderLock lock_repair_orders(std::vector<std::string> repair_ids) {
  return repair_orders().lock(std::move(repair_ids));
}

}  // namespace zu::plans
