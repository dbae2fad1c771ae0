#pragma once
// The notification settings, fixed at start-up.
#include <string>

namespace zu::notify {

struct Settings {
  // Events are queued and delivered; with no subscription nothing is queued.
  bool enabled = true;
  std::string webhook_secret;  // HMAC-SHA256 key of X-Zu-Signature; empty: webhooks go unsigned
  std::string smtp_url;        // smtp://host:port or smtps://…; empty: email can't be sent
  std::string smtp_user;       // login, when the server asks for one
  std::string smtp_password;
  std::string mail_from = "zu-server@localhost";
  int max_attempts = 8;    // attempts before a notice is marked failed
  int retry_seconds = 60;  // wait after the first failed attempt; doubles after each further one
  int max_retry_seconds = 3600;
  int poll_seconds = 5;          // how often the delivery task looks for due notices
  int timeout_seconds = 10;      // one attempt at most, connecting included
  int parallel_deliveries = 16;  // attempts in progress at once
};

// The process's settings: set once by start-up before any thread reads them.
void configure(const Settings& settings);
const Settings& settings();

}  // namespace zu::notify
