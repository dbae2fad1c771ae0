/*
 * Builds what a notice looks like on the wire with libsodium: the webhook's signature as "sha256="
 * plus hex HMAC-SHA256, and the whole text of a mail. mail_text picks the content by event: the
 * test event gets the test text, and any other event is read as a plan warning. The content then
 * goes into fixed headers, with the subject as a UTF-8 encoded word and the body as base64 wrapped
 * into CRLF lines, dated by the current UTC clock.
 */
#include "notify/message.hpp"

#include <sodium.h>

#include <array>
#include <ctime>
#include <vector>

#include "base/json.hpp"
#include "notify/records.hpp"

namespace zu::notify {

namespace {

std::string base64(std::string_view bytes) {
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  // The encoded length libsodium gives counts the terminating NUL, e.g. 3 bytes give 4 characters
  // plus 1.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Lines of at most 76 characters, as a mail body's base64 must be.
std::string wrapped(const std::string& text) {
  constexpr std::size_t kLine = 76;
  std::string out;
  // Every chunk ends in CRLF, the last included; e.g. 100 characters become lines of 76 and 24,
  // and an empty text gives an empty string.
  for (std::size_t at = 0; at < text.size(); at += kLine) out += text.substr(at, kLine) + "\r\n";
  return out;
}

// An RFC 2047 encoded word, so the subject may hold any UTF-8 and no line break can reach the
// header.
std::string encoded_word(std::string_view text) { return "=?UTF-8?B?" + base64(text) + "?="; }

std::string rfc5322_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  // gmtime_r fills the caller's struct, so concurrent attempts don't share a buffer.
  gmtime_r(&now, &utc);
  std::array<char, 64> text{};
  std::strftime(text.data(), text.size(), "%a, %d %b %Y %H:%M:%S +0000", &utc);
  // The buffer starts zeroed, so if strftime writes nothing the result is an empty string.
  return text.data();
}

std::string domain_of(const std::string& address) {
  // The part after the last '@' of the sender, used in the Message-ID; a sender without '@' gives
  // "localhost".
  const std::size_t at = address.rfind('@');
  return at == std::string::npos ? "localhost" : address.substr(at + 1);
}

struct MailContent {
  std::string subject;
  std::string body;
};

MailContent plan_warning_content(const std::string& payload) {
  PlanWarning event;
  json::decode_into(payload, event);
  MailContent out;
  out.subject = "维修计划超期预警：" + event.repair_id;
  out.body =
      "维修计划已超期预警，请及时处理。\r\n\r\n"
      "维修单号：" +
      event.repair_id + "\r\n" + "产品编号：" + event.p_id + "\r\n" + "产品名称：" + event.p_name + "\r\n" +
      "维保位置：" + event.location + "\r\n" + "维修人员：" + event.repairer + "\r\n" + "承诺完成日期：" + event.ccd +
      "\r\n" + "预警：" + std::to_string(event.old_if_warn) + " → " + std::to_string(event.if_warn) + "\r\n" +
      "时间：" + event.time + "\r\n";
  return out;
}

MailContent test_content(const std::string& payload) {
  TestEvent event;
  json::decode_into(payload, event);
  return {"通知测试", "这是一封测试通知：订阅 " + std::to_string(event.subscription_id) +
                          " 可以收到维修计划的预警。\r\n\r\n时间：" + event.time + "\r\n"};
}

}  // namespace

// HMAC-SHA256 over the exact bytes of `body`; libsodium's HMAC takes a key of any length.
std::string signature(std::string_view secret, std::string_view body) {
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(body.data()), body.size());
  std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac{};
  crypto_auth_hmacsha256_final(&state, mac.data());
  // Two hex digits per MAC byte plus the NUL: 32 bytes give 65.
  std::array<char, crypto_auth_hmacsha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), mac.data(), mac.size());
  return "sha256=" + std::string(hex.data());
}

std::string mail_text(const Mail& mail) {
  // Any event other than the test event is decoded as a plan warning.
  const MailContent content =
      mail.event == kTestEvent ? test_content(mail.payload) : plan_warning_content(mail.payload);
  const std::string delivery = std::to_string(mail.delivery);
  return "Date: " + rfc5322_now() + "\r\n" + "From: " + mail.from + "\r\n" + "To: " + mail.to + "\r\n" +
         "Subject: " + encoded_word(content.subject) + "\r\n" + "Message-ID: <zu-notice-" + delivery + "@" +
         domain_of(mail.from) + ">\r\n" +
         "MIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=UTF-8\r\n"
         "Content-Transfer-Encoding: base64\r\n"
         "X-Zu-Event: " +
         mail.event + "\r\n" + "X-Zu-Delivery: " + delivery + "\r\n" + "\r\n" + wrapped(base64(content.body));
}

}  // namespace zu::notify
