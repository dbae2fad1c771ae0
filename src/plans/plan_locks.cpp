#include "plans/plan_locks.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

namespace zu::plans {

namespace {

// The keys held at this moment; a key is forgotten as soon as it is released,
// so the sets stay as small as the number of plans being changed.
struct HeldKeys {
  std::mutex mutex;
  std::condition_variable released;
  std::set<std::int32_t> plans;
  std::set<std::string> repair_ids;
};

HeldKeys& held_keys() {
  static HeldKeys keys;
  return keys;
}

bool any_held(const HeldKeys& keys, const std::vector<std::string>& repair_ids) {
  return std::any_of(repair_ids.begin(), repair_ids.end(),
                     [&](const std::string& id) { return keys.repair_ids.count(id) > 0; });
}

}  // namespace

PlanLock::PlanLock(PlanLock&& other) noexcept
    : holds_plan_(std::exchange(other.holds_plan_, false)),
      plan_id_(other.plan_id_),
      repair_ids_(std::move(other.repair_ids_)) {
  other.repair_ids_.clear();
}

PlanLock& PlanLock::operator=(PlanLock&& other) noexcept {
  if (this != &other) {
    release();
    holds_plan_ = std::exchange(other.holds_plan_, false);
    plan_id_ = other.plan_id_;
    repair_ids_ = std::move(other.repair_ids_);
    other.repair_ids_.clear();
  }
  return *this;
}

PlanLock::~PlanLock() { release(); }

void PlanLock::release() {
  if (!holds_plan_ && repair_ids_.empty()) return;
  HeldKeys& keys = held_keys();
  {
    std::lock_guard hold(keys.mutex);
    if (holds_plan_) keys.plans.erase(plan_id_);
    for (const std::string& id : repair_ids_) keys.repair_ids.erase(id);
  }
  holds_plan_ = false;
  repair_ids_.clear();
  keys.released.notify_all();
}

PlanLock lock_plan(std::int32_t id) {
  HeldKeys& keys = held_keys();
  std::unique_lock hold(keys.mutex);
  keys.released.wait(hold, [&] { return keys.plans.count(id) == 0; });
  keys.plans.insert(id);
  PlanLock lock;
  lock.holds_plan_ = true;
  lock.plan_id_ = id;
  return lock;
}

PlanLock lock_repair_orders(std::vector<std::string> repair_ids) {
  std::sort(repair_ids.begin(), repair_ids.end());
  repair_ids.erase(std::unique(repair_ids.begin(), repair_ids.end()), repair_ids.end());
  HeldKeys& keys = held_keys();
  std::unique_lock hold(keys.mutex);
  // All or nothing: a holder never waits while keeping part of its set.
  keys.released.wait(hold, [&] { return !any_held(keys, repair_ids); });
  keys.repair_ids.insert(repair_ids.begin(), repair_ids.end());
  PlanLock lock;
  lock.repair_ids_ = std::move(repair_ids);
  return lock;
}

}  // namespace zu::plans
