#pragma once
// Serialises the read-modify-write of one task inside the process. The edit
// and the approval each read the stored task, change it in memory and write
// it back whole; without this, two of them on the same task interleave and
// the later write silently drops the other's change (an approval lost under
// an edit, or an edit made after the approval locked the task).
#include <cstdint>

namespace zu::tempwork {

// Holds one task's key until it ends.
class TaskLock {
 public:
  TaskLock() = default;
  TaskLock(TaskLock&& other) noexcept;
  TaskLock& operator=(TaskLock&& other) noexcept;
  TaskLock(const TaskLock&) = delete;
  TaskLock& operator=(const TaskLock&) = delete;
  ~TaskLock();

  bool holds() const { return holds_; }

 private:
  friend TaskLock lock_task(std::int32_t id);
  void release();

  bool holds_ = false;
  std::int32_t id_ = 0;
};

// Waits until no one holds task `id`, then holds it. Tasks are independent:
// locking one never waits for another.
TaskLock lock_task(std::int32_t id);

}  // namespace zu::tempwork
