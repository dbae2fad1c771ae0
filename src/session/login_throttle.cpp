#include "session/login_throttle.hpp"

#include <algorithm>

namespace zu::session {

namespace {

// Failures kept per entry beyond its allowance: by then the delay is at its
// bound whatever the settings, so older ones add nothing.
constexpr std::size_t kFailuresPastAllowance = 32;

// The n-th delay of an episode: the first delay doubled n - 1 times, bounded.
std::chrono::milliseconds delay_after(int n, const ThrottleSettings& settings) {
  const std::chrono::milliseconds bound = settings.max_delay;
  std::chrono::milliseconds delay = settings.first_delay;
  for (int doubling = 1; doubling < n && delay < bound; ++doubling) delay *= 2;
  return std::min(delay, bound);
}

}  // namespace

LoginThrottle::Track* LoginThrottle::Table::find(std::string_view key) {
  const auto found = entries_.find(std::string(key));
  return found == entries_.end() ? nullptr : &found->second.track;
}

LoginThrottle::Track& LoginThrottle::Table::touch(std::string_view key, std::size_t max_entries) {
  const auto found = entries_.find(std::string(key));
  if (found != entries_.end()) {
    order_.splice(order_.begin(), order_, found->second.position);
    return found->second.track;
  }
  while (!entries_.empty() && entries_.size() >= std::max<std::size_t>(max_entries, 1)) {
    entries_.erase(order_.back());
    order_.pop_back();
  }
  order_.emplace_front(key);
  return entries_.emplace(order_.front(), Entry{Track{}, order_.begin()}).first->second.track;
}

void LoginThrottle::Table::erase(std::string_view key) {
  const auto found = entries_.find(std::string(key));
  if (found == entries_.end()) return;
  order_.erase(found->second.position);
  entries_.erase(found);
}

LoginThrottle::LoginThrottle(ThrottleSettings settings, NowFn now)
    : settings_(settings), now_(now ? std::move(now) : NowFn(Clock::now)) {}

void LoginThrottle::set_settings(ThrottleSettings settings) {
  std::lock_guard hold(mutex_);
  settings_ = settings;
}

void LoginThrottle::drop_old(Track& track, Clock::time_point now) const {
  while (!track.failures.empty() && now - track.failures.front() >= settings_.window) track.failures.pop_front();
}

LoginThrottle::Verdict LoginThrottle::check(std::string_view account, std::string_view address) {
  std::lock_guard hold(mutex_);
  const Clock::time_point now = now_();
  Verdict verdict;
  for (Track* track : {accounts_.find(account), addresses_.find(address)}) {
    if (!track || now >= track->delayed_until) continue;
    verdict.delayed = true;
    verdict.remaining =
        std::max(verdict.remaining, std::chrono::duration_cast<std::chrono::milliseconds>(track->delayed_until - now));
    if (!track->reported) verdict.first_of_delay = true;
    track->reported = true;
  }
  return verdict;
}

void LoginThrottle::record_failure(Table& table, std::string_view key, int allowance, Clock::time_point now) {
  Track& track = table.touch(key, settings_.max_entries);
  drop_old(track, now);
  // Below the allowance again after a quiet spell: the episode is over, and
  // the next one is logged again.
  if (track.failures.size() + 1 < static_cast<std::size_t>(allowance)) track.reported = false;
  track.failures.push_back(now);
  while (track.failures.size() > static_cast<std::size_t>(allowance) + kFailuresPastAllowance) {
    track.failures.pop_front();
  }
  // The allowance's last failure brings the first delay, each one after it the next.
  const int delays = static_cast<int>(track.failures.size()) - allowance + 1;
  if (delays > 0) track.delayed_until = now + delay_after(delays, settings_);
}

void LoginThrottle::failed(std::string_view account, std::string_view address) {
  std::lock_guard hold(mutex_);
  const Clock::time_point now = now_();
  record_failure(accounts_, account, settings_.account_failures, now);
  record_failure(addresses_, address, settings_.address_failures, now);
}

void LoginThrottle::succeeded(std::string_view account) {
  std::lock_guard hold(mutex_);
  accounts_.erase(account);
}

LoginThrottle& login_throttle() {
  static LoginThrottle throttle;
  return throttle;
}

}  // namespace zu::session
