// Subscriptions' checks, the webhook signature, the mail's wire form and the
// back-off between attempts.
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "base/json.hpp"
#include "notify/delivery_task.hpp"
#include "notify/message.hpp"
#include "notify/records.hpp"
#include "notify/subscriptions.hpp"

namespace zu::notify {
namespace {

// Tests the notification parts that need no network: subscription_fault's checks of channel,
// target and location, the webhook signature, mail_text's headers and body, and back_off_seconds.
// A subscription is accepted exactly when subscription_fault returns an empty string; any text is
// the reason for refusal. The mail test decodes base64 through libsodium to compare the subject
// and body with the event's fields, and tests that use libsodium call sodium_init first.
struct TargetCase {
  const char* channel;
  const char* target;
  bool kept;
};

TEST(Subscriptions, KeepOnlyWellFormedTargets) {
  // A webhook needs an http or https scheme in any case, a host, a port of digits within range,
  // and no blanks, CR LF or angle brackets; an email needs text on both sides of a single @, no
  // blanks, brackets or doubled dots, and no label starting with a hyphen; sms is not accepted.
  const TargetCase cases[] = {
      {"webhook", "http://127.0.0.1:8080/hook", true},
      {"webhook", "https://hooks.plant.test/zu?team=1", true},
      {"webhook", "HTTPS://[::1]:443/", true},
      {"webhook", "http://user:pw@127.0.0.1/", true},
      {"webhook", "ftp://127.0.0.1/", false},
      {"webhook", "http://", false},
      {"webhook", "http:///path", false},
      {"webhook", "not a url", false},
      {"webhook", "http://127.0.0.1/a b", false},
      {"webhook", "http://127.0.0.1:99999/", false},
      {"webhook", "http://127.0.0.1:80x/", false},
      {"webhook", "http://127.0.0.1/\r\nX: y", false},
      {"webhook", "http://a<b>/", false},
      {"email", "lead@plant.test", true},
      {"email", "first.last+zu@mail.plant.test", true},
      {"email", "a@", false},
      {"email", "@b", false},
      {"email", "a b@c.d", false},
      {"email", "a@b\r\nRCPT TO:<x@y>", false},
      {"email", "<a@b.c>", false},
      {"email", "a@@b.c", false},
      {"email", "a..b@c.d", false},
      {"email", "a@-b.c", false},
      {"sms", "+8613800000000", false},
  };
  for (const TargetCase& c : cases) {
    const Subscription subscription{.channel = c.channel, .target = c.target};
    EXPECT_EQ(subscription_fault(subscription).empty(), c.kept) << c.channel << " " << c.target;
  }
}

TEST(Subscriptions, RefuseLocationsWithControlCharacters) {
  // Non-ASCII text is allowed in a location; a newline or 201 characters is refused.
  EXPECT_EQ(subscription_fault({.location = "澄屿维保", .channel = "email", .target = "a@b.c"}), "");
  EXPECT_NE(subscription_fault({.location = "a\nb", .channel = "email", .target = "a@b.c"}), "");
  EXPECT_NE(subscription_fault({.location = std::string(201, 'x'), .channel = "email", .target = "a@b.c"}), "");
}

// RFC 4231, test case 2: a key shorter than the block, as secrets usually are.
TEST(Signature, IsTheHexHmacSha256OfTheBody) {
  // sodium_init returns 0 or 1 when it succeeds and -1 when it fails, hence the >= 0 check.
  ASSERT_GE(sodium_init(), 0);
  // The result is sha256= followed by the lowercase hex digest.
  EXPECT_EQ(signature("Jefe", "what do ya want for nothing?"),
            "sha256=5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

std::string decoded_base64(const std::string& text) {
  // Decoded text is never longer than its base64, so text.size() is room enough; CR and LF between
  // body lines are skipped, and length trims the unused rest.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                              "\r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  out.resize(length);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Only text ended by CRLF is collected; anything after the last CRLF is dropped.
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST(Mail, FieldsOfThePlanCannotAddHeaders) {
  ASSERT_GE(sodium_init(), 0);
  // repair_id carries a CRLF and a Bcc line, to check that a field cannot add a header.
  PlanWarning event{.plan_id = 7, .repair_id = "R-1\r\nBcc: all@plant.test", .p_name = "泵", .ccd = "2026-12-10"};
  const std::string text = mail_text({"zu@plant.test", "lead@plant.test", "plan.warning", 42, json::encode(event)});
  // Adding 2 keeps the CRLF that ends the last header, so lines_of still yields it.
  const std::string head = text.substr(0, text.find("\r\n\r\n") + 2);
  const std::vector<std::string> headers = lines_of(head);
  for (const std::string& line : headers) EXPECT_FALSE(line.starts_with("Bcc:")) << line;
  EXPECT_NE(head.find("\r\nX-Zu-Delivery: 42\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nTo: lead@plant.test\r\n"), std::string::npos);

  const std::string subject_prefix = "Subject: =?UTF-8?B?";
  const auto subject = std::find_if(headers.begin(), headers.end(),
                                    [&](const std::string& line) { return line.starts_with(subject_prefix); });
  ASSERT_NE(subject, headers.end());
  // Strips the prefix and the closing ?= of the encoded word.
  const std::string word = subject->substr(subject_prefix.size(), subject->size() - subject_prefix.size() - 2);
  // The CRLF survives only inside the encoded subject, not as a header break.
  EXPECT_EQ(decoded_base64(word), "维修计划超期预警：R-1\r\nBcc: all@plant.test");

  const std::string body_text = text.substr(text.find("\r\n\r\n") + 4);
  // Body lines stay within 76 characters, as MIME's base64 encoding requires.
  for (const std::string& line : lines_of(body_text)) EXPECT_LE(line.size(), 76U);
  const std::string body = decoded_base64(body_text);
  EXPECT_NE(body.find("产品名称：泵\r\n"), std::string::npos);
  EXPECT_NE(body.find("承诺完成日期：2026-12-10\r\n"), std::string::npos);
  EXPECT_NE(body.find("预警：0 → 1\r\n"), std::string::npos);
}

TEST(BackOff, DoublesFromTheFirstWaitUpToTheBound) {
  const Settings settings{.retry_seconds = 60, .max_retry_seconds = 3600};
  // Each wait is retry_seconds times 2^(attempts - 1), capped: attempt 7 would be 3840 and becomes
  // 3600.
  const int expected[] = {60, 120, 240, 480, 960, 1920, 3600, 3600};
  for (int attempts = 1; attempts <= 8; ++attempts) {
    EXPECT_EQ(back_off_seconds(settings, attempts), expected[attempts - 1]) << attempts;
  }
  // A first wait already above the bound is cut to the bound.
  EXPECT_EQ(back_off_seconds(Settings{.retry_seconds = 86400, .max_retry_seconds = 3600}, 1), 3600);
}

}  // namespace
}  // namespace zu::notify
