#pragma once
#include <mutex>

namespace zu::handler {

// Admits one bulk import of a kind at a time. The test and the set happen under
// one hold of the lock, so of two imports arriving together exactly one runs.
// Each import keeps its flag beside its handler.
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

}  // namespace zu::handler
