#pragma once
// What a notice looks like on the wire: the webhook's signature and the mail.
#include <cstdint>
#include <string>
#include <string_view>

namespace zu::notify {

// "sha256=" and the hex HMAC-SHA256 of `body` keyed with `secret`.
std::string signature(std::string_view secret, std::string_view body);

// The mail of a notice: headers and a plain-text UTF-8 body in Chinese (base64,
// so any line length and character pass every relay). The subject is an
// encoded word, so no field of a plan can add a header.
struct Mail {
  std::string from;
  std::string to;
  std::string event;
  std::int32_t delivery = 0;
  std::string payload;  // the notice's JSON
};
std::string mail_text(const Mail& mail);

}  // namespace zu::notify
