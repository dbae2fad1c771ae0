#include "session/fair_slots.hpp"

namespace zu::session {

void FairSlots::acquire(std::string_view key) {
  std::unique_lock lock(mutex_);
  if (free_ > 0 && turns_.empty()) {
    --free_;
    return;
  }
  Waiter waiter;
  auto& queue = waiting_[std::string(key)];
  if (queue.empty()) turns_.emplace_back(key);
  queue.push_back(&waiter);
  ++waiters_;
  admitted_.wait(lock, [&] { return waiter.admitted; });
}

// A freed slot goes straight to the first waiter of the key whose turn it is,
// and that key goes to the back of the turns if it has more waiting.
void FairSlots::release() {
  std::lock_guard lock(mutex_);
  if (turns_.empty()) {
    ++free_;
    return;
  }
  const std::string key = std::move(turns_.front());
  turns_.pop_front();
  const auto queue = waiting_.find(key);
  queue->second.front()->admitted = true;
  queue->second.pop_front();
  --waiters_;
  if (queue->second.empty()) {
    waiting_.erase(queue);
  } else {
    turns_.push_back(key);
  }
  admitted_.notify_all();
}

std::size_t FairSlots::waiting() {
  std::lock_guard lock(mutex_);
  return waiters_;
}

}  // namespace zu::session
