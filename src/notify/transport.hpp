#pragma once
// Attempts at delivering notices through libcurl: a webhook is an HTTP POST
// of the notice's JSON, signed; an email goes to the SMTP relay, with
// STARTTLS when it offers it. Neither follows a redirect nor speaks any other
// protocol, whatever the target says.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "notify/outbox.hpp"
#include "notify/settings.hpp"

namespace zu::notify {

// Sets libcurl up; once, before any thread uses it.
void start_transport();

struct Outcome {
  bool delivered = false;
  std::string error;  // what went wrong, when not delivered
};

// One attempt in progress: a libcurl easy handle and what it sends.
class Attempt {
 public:
  // A handle ready to run; nullptr with `error` when the notice can't be
  // sent as configured (an email without smtp_url, an unknown channel).
  static std::unique_ptr<Attempt> prepare(const DueNotice& notice, const Settings& settings, std::string& error);
  ~Attempt();
  Attempt(const Attempt&) = delete;
  Attempt& operator=(const Attempt&) = delete;

  void* handle() const { return easy_; }
  const DueNotice& notice() const { return notice_; }
  double seconds() const;
  // The outcome once libcurl has finished with `code` (a CURLcode).
  Outcome outcome(int code) const;

  // Runs the attempt to its end on the calling thread.
  Outcome run();

 private:
  explicit Attempt(DueNotice notice);
  bool set_up_webhook(const Settings& settings, std::string& error);
  bool set_up_email(const Settings& settings, std::string& error);
  static std::size_t on_reply_data(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_upload(char* buffer, std::size_t size, std::size_t count, void* self);

  DueNotice notice_;
  void* easy_ = nullptr;
  void* headers_ = nullptr;     // curl_slist: the webhook's headers
  void* recipients_ = nullptr;  // curl_slist: the mail's one recipient
  std::string body_;            // what is sent
  std::size_t uploaded_ = 0;
  std::string reply_start_;  // the first bytes of a webhook's reply, for the error text
  std::string error_buffer_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace zu::notify
