/*
 * Guards flag_ with lock_ in every method, so the test and the set in try_acquire happen as one
 * step.
 */
#include "handler/busy_flag.hpp"

namespace zu::handler {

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

}  // namespace zu::handler
