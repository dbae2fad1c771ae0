#pragma once
// Locks by key inside the process: a holder of some keys makes everyone who
// asks for any of them wait until it lets go. Keys are forgotten as soon as
// they are released, so the set stays as small as the number held.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace zu {

template <class Key>
class KeyedLocks {
 public:
  // Holds its keys until it ends (or is moved from).
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept : locks_(std::exchange(other.locks_, nullptr)), keys_(std::move(other.keys_)) {}
    Hold& operator=(Hold&& other) noexcept {
      if (this != &other) {
        release();
        locks_ = std::exchange(other.locks_, nullptr);
        keys_ = std::move(other.keys_);
      }
      return *this;
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(); }

    bool holds() const { return locks_ != nullptr; }

   private:
    friend class KeyedLocks;
    Hold(KeyedLocks* locks, std::vector<Key> keys) : locks_(locks), keys_(std::move(keys)) {}
    void release() {
      if (locks_) locks_->release(keys_);
      locks_ = nullptr;
      keys_.clear();
    }

    KeyedLocks* locks_ = nullptr;
    std::vector<Key> keys_;
  };

  // Waits until none of the keys is held, then holds them all at once
  // (duplicates are fine): a holder never waits while keeping part of its set.
  Hold lock(std::vector<Key> keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::unique_lock hold(mutex_);
    released_.wait(hold, [&] {
      return std::none_of(keys.begin(), keys.end(), [&](const Key& key) { return held_.count(key) > 0; });
    });
    held_.insert(keys.begin(), keys.end());
    return Hold(this, std::move(keys));
  }

  Hold lock(Key key) { return lock(std::vector<Key>{std::move(key)}); }

 private:
  void release(const std::vector<Key>& keys) {
    {
      std::lock_guard hold(mutex_);
      for (const Key& key : keys) held_.erase(key);
    }
    released_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable released_;
  std::set<Key> held_;
};

}  // namespace zu
