#include "tempwork/task_locks.hpp"

#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

namespace zu::tempwork {

namespace {

// The tasks held at this moment; a key is forgotten as soon as it is
// released, so the set stays as small as the number of tasks being changed.
struct HeldTasks {
  std::mutex mutex;
  std::condition_variable released;
  std::set<std::int32_t> ids;
};

HeldTasks& held_tasks() {
  static HeldTasks tasks;
  return tasks;
}

}  // namespace

TaskLock::TaskLock(TaskLock&& other) noexcept
    : holds_(std::exchange(other.holds_, false)), id_(other.id_) {}

TaskLock& TaskLock::operator=(TaskLock&& other) noexcept {
  if (this != &other) {
    release();
    holds_ = std::exchange(other.holds_, false);
    id_ = other.id_;
  }
  return *this;
}

TaskLock::~TaskLock() { release(); }

void TaskLock::release() {
  if (!holds_) return;
  HeldTasks& tasks = held_tasks();
  {
    std::lock_guard hold(tasks.mutex);
    tasks.ids.erase(id_);
  }
  holds_ = false;
  tasks.released.notify_all();
}

TaskLock lock_task(std::int32_t id) {
  HeldTasks& tasks = held_tasks();
  std::unique_lock hold(tasks.mutex);
  tasks.released.wait(hold, [&] { return tasks.ids.count(id) == 0; });
  tasks.ids.insert(id);
  TaskLock lock;
  lock.holds_ = true;
  lock.id_ = id;
  return lock;
}

}  // namespace zu::tempwork
