#pragma once
// Slows down password guessing. Wrong logins are counted per account and per
// client address over a sliding window; once either has had too many, logins
// for it are turned away for a while without a password check, and each
// further wrong login doubles that while (up to a bound). A right login clears
// its account. The tables keep a bounded number of entries, dropping the one
// used longest ago.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zu::session {

struct ThrottleSettings {
  int account_failures = 5;   // wrong logins of one account in the window that bring the first delay
  int address_failures = 20;  // the same for one client address (a proxy or NAT hides many people)
  std::chrono::seconds window{900};
  std::chrono::milliseconds first_delay{1000};  // after the first failure past the allowance
  std::chrono::seconds max_delay{300};
  std::size_t max_entries = 10000;  // per table
};

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFn = std::function<Clock::time_point()>;

  explicit LoginThrottle(ThrottleSettings settings = {}, NowFn now = Clock::now);

  struct Verdict {
    bool delayed = false;         // turn this login away now, unchecked
    bool first_of_delay = false;  // the first one turned away since the delay began: log it
    std::chrono::milliseconds remaining{0};
  };

  // Whether a login of `account` from `address` must wait.
  Verdict check(std::string_view account, std::string_view address);
  // A login that was checked and was wrong (or named nobody).
  void failed(std::string_view account, std::string_view address);
  // A right login: its account starts afresh.
  void succeeded(std::string_view account);

  void set_settings(ThrottleSettings settings);

 private:
  struct Track {
    std::deque<Clock::time_point> failures;  // within the window, oldest first
    Clock::time_point delayed_until{};
    bool reported = false;  // the current delay has been logged
  };

  // One table of tracks with least-recently-used eviction.
  class Table {
   public:
    Track* find(std::string_view key);
    Track& touch(std::string_view key, std::size_t max_entries);
    void erase(std::string_view key);

   private:
    using Order = std::list<std::string>;
    struct Entry {
      Track track;
      Order::iterator position;
    };
    Order order_;  // most recently used first
    std::unordered_map<std::string, Entry> entries_;
  };

  void record_failure(Table& table, std::string_view key, int allowance, Clock::time_point now);
  void drop_old(Track& track, Clock::time_point now) const;

  ThrottleSettings settings_;
  NowFn now_;
  std::mutex mutex_;
  Table accounts_;
  Table addresses_;
};

// The process-wide throttle of the login handler.
LoginThrottle& login_throttle();

}  // namespace zu::session
