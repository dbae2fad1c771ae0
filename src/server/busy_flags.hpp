#pragma once
#include <mutex>

namespace zu::server {

// Admits one bulk import of a kind at a time. The test and the set happen under
// one hold of the lock, so of two imports arriving together exactly one runs.
class BusyFlag {
 public:
  // True when the flag was idle and is now ours.
  bool try_acquire();
  void release();
  bool busy();

 private:
  std::mutex lock_;
  int flag_ = 0;
};

// The four import kinds.
BusyFlag& p_import_f();            // products
BusyFlag& process_lock_n();        // standard processes
BusyFlag& zu_plan_lock_n();        // repair plans
BusyFlag& zu_temp_plan_lock_n();   // temporary work

}  // namespace zu::server
