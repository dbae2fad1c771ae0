#pragma once
// A fixed number of slots, handed out by turns of a key (the client's
// address): while slots are short, each key with someone waiting gets the
// next free slot in turn, so that many requests from one client never make
// a request from another wait behind all of them.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zu::session {

class FairSlots {
 public:
  explicit FairSlots(int slots) : free_(slots) {}
  FairSlots(const FairSlots&) = delete;
  FairSlots& operator=(const FairSlots&) = delete;

  // Waits for a slot, then holds it until the Hold ends.
  class Hold {
   public:
    Hold(FairSlots& slots, std::string_view key) : slots_(slots) { slots_.acquire(key); }
    ~Hold() { slots_.release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    FairSlots& slots_;
  };

  // Requests waiting for a slot now.
  std::size_t waiting();

 private:
  struct Waiter {
    bool admitted = false;
  };
  void acquire(std::string_view key);
  void release();

  std::mutex mutex_;
  std::condition_variable admitted_;
  int free_;
  std::unordered_map<std::string, std::deque<Waiter*>> waiting_;
  std::deque<std::string> turns_;  // keys with someone waiting, the next turn first
  std::size_t waiters_ = 0;
};

}  // namespace zu::session
