/*
 * Implements BusyFlag as a mutex guarding an int that is 0 when idle and 1 when held, and gives
 * each of the four import kinds its own flag.
 */
#include "server/busy_flags.hpp"

namespace zu::server {

bool BusyFlag::try_acquire() {
  std::lock_guard hold(lock_);
  if (flag_ == 1) return false;
  flag_ = 1;
  return true;
}

void BusyFlag::release() {
  std::lock_guard hold(lock_);
  flag_ = 0;
}

bool BusyFlag::busy() {
  std::lock_guard hold(lock_);
  return flag_ == 1;
}

// Each flag is a function-local static, built once on the first call and shared by every caller
// for the life of the process.
BusyFlag& p_import_f() {
  static BusyFlag flag;
  return flag;
}

BusyFlag& process_lock_n() {
  static BusyFlag flag;
  return flag;
}

BusyFlag& zu_plan_lock_n() {
  static BusyFlag flag;
  return flag;
}

BusyFlag& zu_temp_plan_lock_n() {
  static BusyFlag flag;
  return flag;
}

}  // namespace zu::server
