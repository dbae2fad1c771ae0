/*
 * Turns a due notice into one configured libcurl easy transfer. prepare creates the Attempt, sets
 * the options both channels share, then calls set_up_webhook or set_up_email, which build the body
 * and the lists the handle points at. The Attempt owns all of these until its destructor runs, so
 * it must outlive the transfer. CURLOPT_PRIVATE stores the Attempt on the handle, so code driving
 * handle() elsewhere can find it again and pass libcurl's result to outcome; run instead performs
 * the transfer on the calling thread.
 */
#include "notify/transport.hpp"

#include <curl/curl.h>

#include <algorithm>

#include "notify/message.hpp"

namespace zu::notify {

namespace {

// Enough of a refusing receiver's reply to say why in the log.
constexpr std::size_t kReplyKept = 200;

// Handles are stored as void*; this casts them back to CURL*.
CURL* easy(void* handle) { return static_cast<CURL*>(handle); }

std::string angle_bracketed(const std::string& address) { return "<" + address + ">"; }

}  // namespace

void start_transport() { curl_global_init(CURL_GLOBAL_DEFAULT); }

// The error buffer is sized CURL_ERROR_SIZE, as libcurl requires for CURLOPT_ERRORBUFFER, and
// zero-filled so that an untouched buffer reads as empty.
Attempt::Attempt(DueNotice notice) : notice_(std::move(notice)), error_buffer_(CURL_ERROR_SIZE, '\0') {}

// The handle is cleaned up before the lists it points at are freed. curl_slist_free_all accepts
// null, so a partly prepared attempt is released too.
Attempt::~Attempt() {
  if (easy_) curl_easy_cleanup(easy(easy_));
  curl_slist_free_all(static_cast<curl_slist*>(headers_));
  curl_slist_free_all(static_cast<curl_slist*>(recipients_));
}

std::unique_ptr<Attempt> Attempt::prepare(const DueNotice& notice, const Settings& settings, std::string& error) {
  // If setup fails below, returning nullptr destroys `attempt`, and its destructor frees whatever
  // was already created.
  std::unique_ptr<Attempt> attempt(new Attempt(notice));
  attempt->easy_ = curl_easy_init();
  if (!attempt->easy_) {
    error = "cannot create a transfer";
    return nullptr;
  }
  CURL* handle = easy(attempt->easy_);
  // One limit bounds both the connection phase and the whole transfer: 10 seconds gives 10000 ms
  // for each.
  const long timeout_ms = static_cast<long>(settings.timeout_seconds) * 1000;
  // No signals, as libcurl requires when it runs on several threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, attempt->error_buffer_.data());
  curl_easy_setopt(handle, CURLOPT_PRIVATE, attempt.get());
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  const bool ready = notice.channel == kWebhook ? attempt->set_up_webhook(settings, error)
                     : notice.channel == kEmail ? attempt->set_up_email(settings, error)
                                                : (error = "unknown channel " + notice.channel, false);
  if (!ready) return nullptr;
  return attempt;
}

bool Attempt::set_up_webhook(const Settings& settings, std::string& error) {
  CURL* handle = easy(easy_);
  body_ = notice_.payload;
  curl_slist* headers = nullptr;
  for (const std::string& line : {std::string("Content-Type: application/json"), "X-Zu-Event: " + notice_.event,
                                  "X-Zu-Delivery: " + std::to_string(notice_.id)}) {
    headers = curl_slist_append(headers, line.c_str());
  }
  // The signature covers body_, the exact bytes posted. With no secret configured, the header is
  // left out.
  if (!settings.webhook_secret.empty()) {
    headers = curl_slist_append(headers, ("X-Zu-Signature: " + signature(settings.webhook_secret, body_)).c_str());
  }
  headers = curl_slist_append(headers, "Expect:");  // no 100-continue round trip
  headers_ = headers;
  // A null list or a refused option ends setup with an error. The protocol list makes libcurl
  // refuse any target naming another scheme.
  if (!headers || curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
      curl_easy_setopt(handle, CURLOPT_URL, notice_.target.c_str()) != CURLE_OK) {
    error = "cannot address " + notice_.target;
    return false;
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(handle, CURLOPT_USERAGENT, "zu-server");
  // libcurl doesn't copy POSTFIELDS, so body_ must stay unchanged until the transfer ends.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body_.data());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Attempt::on_reply_data);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
  return true;
}

bool Attempt::set_up_email(const Settings& settings, std::string& error) {
  if (settings.smtp_url.empty()) {
    error = "smtp_url is not set";
    return false;
  }
  CURL* handle = easy(easy_);
  body_ = mail_text(Mail{settings.mail_from, notice_.target, notice_.event, notice_.id, notice_.payload});
  recipients_ = curl_slist_append(nullptr, angle_bracketed(notice_.target).c_str());
  if (!recipients_ || curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp,smtps") != CURLE_OK ||
      curl_easy_setopt(handle, CURLOPT_URL, settings.smtp_url.c_str()) != CURLE_OK) {
    error = "cannot address the mail relay " + settings.smtp_url;
    return false;
  }
  curl_easy_setopt(handle, CURLOPT_MAIL_FROM, angle_bracketed(settings.mail_from).c_str());
  curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, static_cast<curl_slist*>(recipients_));
  // CURLUSESSL_TRY upgrades to TLS when the relay offers it and otherwise sends in plain text.
  curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  // Credentials are set only with a user name; a password without one is ignored.
  if (!settings.smtp_user.empty()) {
    curl_easy_setopt(handle, CURLOPT_USERNAME, settings.smtp_user.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, settings.smtp_password.c_str());
  }
  // The mail is uploaded from body_ through on_upload, with its size given up front.
  curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body_.size()));
  curl_easy_setopt(handle, CURLOPT_READFUNCTION, &Attempt::on_upload);
  curl_easy_setopt(handle, CURLOPT_READDATA, this);
  return true;
}

std::size_t Attempt::on_reply_data(char* data, std::size_t size, std::size_t count, void* self) {
  auto* attempt = static_cast<Attempt*>(self);
  const std::size_t bytes = size * count;
  // Space left within the 200 kept bytes: with 190 kept and 30 arriving, 10 are kept. Once full,
  // room is 0 and later data is only counted.
  const std::size_t room = kReplyKept - std::min(kReplyKept, attempt->reply_start_.size());
  // Stored as the notice's last error: only printable ASCII, whatever the peer sent.
  for (std::size_t i = 0; i < std::min(room, bytes); ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    attempt->reply_start_ += byte >= 0x20 && byte < 0x7F ? data[i] : '?';
  }
  // All bytes are reported as handled, because returning fewer makes libcurl abort the transfer.
  return bytes;
}

std::size_t Attempt::on_upload(char* buffer, std::size_t size, std::size_t count, void* self) {
  auto* attempt = static_cast<Attempt*>(self);
  // Copies at most the buffer's size, starting where the last call stopped, and returns 0 once all
  // of body_ is sent, which ends the upload. A 100-byte body with a 64-byte buffer goes out as 64,
  // then 36, then 0.
  const std::size_t bytes = std::min(size * count, attempt->body_.size() - attempt->uploaded_);
  std::copy_n(attempt->body_.data() + attempt->uploaded_, bytes, buffer);
  attempt->uploaded_ += bytes;
  return bytes;
}

double Attempt::seconds() const {
  // Time since construction, that is, since prepare created the Attempt.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

Outcome Attempt::outcome(int code) const {
  const auto result = static_cast<CURLcode>(code);
  // A transfer failure uses libcurl's detailed message when it wrote one, and otherwise the
  // generic text for the code.
  if (result != CURLE_OK) {
    const char* detail = error_buffer_.c_str();
    return {false, *detail ? std::string(detail) : std::string(curl_easy_strerror(result))};
  }
  // An email counts as delivered once libcurl finishes without error; only webhooks look at the
  // response status.
  if (notice_.channel != kWebhook) return {true, ""};
  long status = 0;
  curl_easy_getinfo(easy(easy_), CURLINFO_RESPONSE_CODE, &status);
  // Only 2xx counts as delivered. Redirects aren't followed, so a 301 fails as "HTTP 301" plus the
  // start of its reply.
  if (status >= 200 && status < 300) return {true, ""};
  std::string error = "HTTP " + std::to_string(status);
  if (!reply_start_.empty()) error += ": " + reply_start_;
  return {false, error};
}

Outcome Attempt::run() { return outcome(curl_easy_perform(easy(easy_))); }

}  // namespace zu::notify
