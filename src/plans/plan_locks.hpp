#pragma once
// Serialises the read-modify-write of one plan inside the process. Without
// it two edits of a plan, or an edit and an approval, interleave: the later
// write drops the other's change and two process-row rebuilds leave every
// line twice.
//
// Plans are locked by two kinds of key: the plan's identifier (the edit, the
// whole-plan approval and the removal find a plan by it) and its repair order
// number (the line approval finds plans by it, and process rows belong to it).
// To keep clear of deadlocks every holder follows one order: at most one plan
// identifier first, then one set of repair order numbers taken all at once;
// nobody who holds repair order numbers asks for anything more.
#include <cstdint>
#include <string>
#include <vector>

#include "base/keyed_locks.hpp"

namespace zu::plans {

using PlanIdLock = KeyedLocks<std::int32_t>::Hold;
using RepairOrderLock = KeyedLocks<std::string>::Hold;

// Waits until no one holds plan `id`, then holds it.
PlanIdLock lock_plan(std::int32_t id);

// Waits until no one holds any of the repair order numbers, then holds them
// all (duplicates are fine).
RepairOrderLock lock_repair_orders(std::vector<std::string> repair_ids);

}  // namespace zu::plans
