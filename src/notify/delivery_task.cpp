#include "notify/delivery_task.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "audit/times.hpp"
#include "base/log.hpp"

namespace zu::notify {

namespace {

using Clock = std::chrono::steady_clock;

// A claimed notice is held past its attempt's longest time by this margin.
constexpr int kHoldMarginSeconds = 60;
constexpr std::string_view kDeliveryTurn = "notify_delivery";
// The longest the loop waits on attempts in flight before it looks again.
constexpr int kMaxWaitMs = 1000;

// The multi handle exists only while attempts run: it holds descriptors of
// its own (libcurl's wake-up pair), which an idle service shouldn't.
class DeliveryLoop {
 public:
  DeliveryLoop(db::Pool& db, Settings settings, db::TaskTurns* turns)
      : db_(db), settings_(std::move(settings)), turns_(turns) {}
  ~DeliveryLoop() { close_multi(); }
  DeliveryLoop(const DeliveryLoop&) = delete;
  DeliveryLoop& operator=(const DeliveryLoop&) = delete;

  void run(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any idle;
    auto next_look = Clock::now();
    while (!stop.stop_requested()) {
      if (Clock::now() >= next_look) {
        start_due_attempts();
        next_look = Clock::now() + std::chrono::seconds(settings_.poll_seconds);
      }
      if (running_.empty()) {
        close_multi();
        std::unique_lock lock(mutex);
        idle.wait_until(lock, stop, next_look, [] { return false; });
        continue;
      }
      int running = 0;
      curl_multi_perform(multi_, &running);
      finish_attempts();
      // Attempts in flight are looked at again within a second, so a stop is seen soon.
      const auto until_look = std::chrono::duration_cast<std::chrono::milliseconds>(next_look - Clock::now());
      const int wait_ms = static_cast<int>(std::clamp<long long>(until_look.count(), 0, kMaxWaitMs));
      if (!running_.empty()) curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr);
    }
  }

 private:
  bool open_multi() {
    if (!multi_) multi_ = curl_multi_init();
    return multi_ != nullptr;
  }

  void close_multi() {
    for (auto& [handle, attempt] : running_) curl_multi_remove_handle(multi_, handle);
    running_.clear();
    if (multi_) curl_multi_cleanup(multi_);
    multi_ = nullptr;
  }

  void start_due_attempts() {
    refresh_pending();
    if (turns_ && !turns_->take(kDeliveryTurn, turn_hold())) return;
    const int room = settings_.parallel_deliveries - static_cast<int>(running_.size());
    if (room <= 0) return;
    const std::string now = audit::utc_now();
    std::vector<DueNotice> due;
    if (db::Result error = read_due(db_, now, room, due)) {
      log::error("notification delivery: reading due notices:", *error);
      return;
    }
    const std::string held_until = utc_in(settings_.timeout_seconds + kHoldMarginSeconds);
    for (const DueNotice& notice : due) start_attempt(notice, now, held_until);
  }

  void start_attempt(const DueNotice& notice, const std::string& now, const std::string& held_until) {
    bool claimed = false;
    if (db::Result error = claim(db_, notice.id, now, held_until, claimed)) {
      log::error("notification delivery: claiming notice", notice.id, *error);
      return;
    }
    if (!claimed) return;  // taken by another process meanwhile
    std::string why;
    std::unique_ptr<Attempt> attempt = Attempt::prepare(notice, settings_, why);
    if (!attempt) {
      // Counted as a failed attempt: a setting put right in time still delivers it.
      record_failed_attempt(db_, settings_, notice, why);
      return;
    }
    CURL* handle = static_cast<CURL*>(attempt->handle());
    if (!open_multi() || curl_multi_add_handle(multi_, handle) != CURLM_OK) {
      record_outcome(db_, settings_, *attempt, Outcome{false, "cannot start the transfer"});
      return;
    }
    running_.emplace(handle, std::move(attempt));
  }

  void finish_attempts() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* handle = message->easy_handle;
      const int code = message->data.result;
      curl_multi_remove_handle(multi_, handle);
      const auto found = running_.find(handle);
      if (found == running_.end()) continue;
      const std::unique_ptr<Attempt> attempt = std::move(found->second);
      running_.erase(found);
      record_outcome(db_, settings_, *attempt, attempt->outcome(code));
    }
  }

  void refresh_pending() {
    std::int32_t pending = 0;
    if (!count_pending(db_, pending)) delivery_status().pending.set(pending);
  }

  // Long enough to outlast a few looks, so the turn stays while the holder lives.
  std::chrono::seconds turn_hold() const { return std::chrono::seconds(std::max(30, 3 * settings_.poll_seconds)); }

  db::Pool& db_;
  const Settings settings_;
  db::TaskTurns* turns_;
  CURLM* multi_ = nullptr;
  std::unordered_map<CURL*, std::unique_ptr<Attempt>> running_;
};

}  // namespace

DeliveryStatus& delivery_status() {
  static DeliveryStatus status;
  return status;
}

int back_off_seconds(const Settings& settings, int attempts) {
  long long wait = settings.retry_seconds;
  for (int i = 1; i < attempts && wait < settings.max_retry_seconds; ++i) wait *= 2;
  return static_cast<int>(std::min<long long>(wait, settings.max_retry_seconds));
}

void record_failed_attempt(db::Pool& db, const Settings& settings, const DueNotice& notice, const std::string& why) {
  const int attempts = notice.attempts + 1;
  DeliveryStatus& status = delivery_status();
  status.attempts_failed.add();
  log::info("notification %d to %s failed (attempt %d): %s", notice.id, notice.target, attempts, why);
  db::Result error;
  if (attempts >= settings.max_attempts) {
    status.failed.add();
    error = mark_failed(db, notice.id, why);
  } else {
    error = mark_retry(db, notice.id, utc_in(back_off_seconds(settings, attempts)), why);
  }
  // The notice stays claimed until its attempt's time has passed, then is tried again.
  if (error) log::error("notification delivery: recording notice", notice.id, *error);
}

void record_outcome(db::Pool& db, const Settings& settings, const Attempt& attempt, const Outcome& outcome) {
  const DueNotice& notice = attempt.notice();
  delivery_status().duration.observe(attempt.seconds());
  if (!outcome.delivered) {
    record_failed_attempt(db, settings, notice, outcome.error);
    return;
  }
  delivery_status().sent.add();
  log::info("notification %d delivered to %s (attempt %d)", notice.id, notice.target, notice.attempts + 1);
  // Not recorded: the notice is tried again once its attempt's time has
  // passed, and the receiver drops the repeat by its X-Zu-Delivery.
  if (db::Result error = mark_sent(db, notice.id)) {
    log::error("notification delivery: recording notice", notice.id, *error);
  }
}

std::jthread start_delivery_task(db::Pool& db, const Settings& settings, db::TaskTurns* turns) {
  return std::jthread([&db, settings, turns](std::stop_token stop) {
    DeliveryLoop loop(db, settings, turns);
    loop.run(stop);
  });
}

}  // namespace zu::notify
