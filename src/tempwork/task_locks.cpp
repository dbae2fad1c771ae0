#include "tempwork/task_locks.hpp"

namespace zu::tempwork {

// Function-local static: one lock table for the whole process.
TaskLock lock_task(std::int32_t id) {
  static KeyedLocks<std::int32_t> tasks;
  return tasks.lock(id);
}

}  // namespace zu::tempwork
