/*
 * Tests the request-parameter helpers. form_value finds a key in a URL-encoded body when that body
 * is a form, and otherwise in the query string. is_urlencoded_form decides whether a body counts
 * as a form, and target_query takes the query from a request target.
 */
#include "base/form.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zu {
namespace {

using namespace std::string_literals;

TEST(FormValue, LooksUpBodyThenQuery) {
  struct Case {
    std::string_view query;
    std::string_view body;
    bool body_is_form;
    std::string_view key;
    std::string expected;
  };
  // The first match wins. Keys and values are both percent-decoded with '+' as a space and hex in
  // either case. A pair without '=' has an empty value, and only the first '=' splits, so "id=a=b"
  // gives "a=b". A body pair that fails to decode falls back to the query.
  const Case cases[] = {
      {"id=123.xlsx", "", false, "id", "123.xlsx"},
      {"", "", false, "id", ""},
      {"other=1", "", false, "id", ""},
      {"id", "", false, "id", ""},
      {"id=", "", false, "id", ""},
      {"a=1&id=x&b=2", "", false, "id", "x"},
      {"id=first&id=second", "", false, "id", "first"},
      {"id=..%2Fetc%2Fpasswd", "", false, "id", "../etc/passwd"},
      {"id=a%00b", "", false, "id", "a\0b"s},
      {"id=a+b%20c", "", false, "id", "a b c"},
      {"id=%E4%B8%AD%e6%96%87", "", false, "id", "中文"},
      {"i%64=encoded-key", "", false, "id", "encoded-key"},
      {"id+x=blank-key", "", false, "id x", "blank-key"},
      {"id=a=b", "", false, "id", "a=b"},
      // body precedence, and the body only when it is a form
      {"id=query", "id=body", true, "id", "body"},
      {"id=query", "id=body", false, "id", "query"},
      {"id=query", "other=1", true, "id", "query"},
      {"", "x=1&id=b1&id=b2", true, "id", "b1"},
      {"", "id=", true, "id", ""},
      // malformed escapes drop their pair only
      {"id=%zz", "", false, "id", ""},
      {"id=%4", "", false, "id", ""},
      {"id=%", "", false, "id", ""},
      {"id=%zz&id=good", "", false, "id", "good"},
      {"bad=%&id=ok", "", false, "id", "ok"},
      {"id=query", "id=%G1", true, "id", "query"},
      {"%=x&id=ok", "", false, "id", "ok"},
      // ';' no longer separates pairs
      {"id=a;b", "", false, "id", ""},
      {"x=1;id=2", "", false, "id", ""},
      {"x=1;y&id=3", "", false, "id", "3"},
      {"&&id=v&&", "", false, "id", "v"},
  };
  // A pair holding ';' yields no match, yet '&'-separated pairs after it still count, and empty
  // pairs from repeated '&' are skipped.
  for (const Case& c : cases) {
    EXPECT_EQ(form_value(c.query, c.body, c.body_is_form, c.key), c.expected)
        << "query [" << c.query << "] body [" << c.body << "] form " << c.body_is_form;
  }
}

TEST(FormValue, UnescapeComponent) {
  // '+' becomes a space but an escaped %2B stays a plus; a lone trailing '%' or a non-hex digit
  // fails the whole component.
  EXPECT_EQ(unescape_form_component("a+%2B%2f"), std::optional<std::string>("a +/"));
  EXPECT_EQ(unescape_form_component("%41%"), std::nullopt);
  EXPECT_EQ(unescape_form_component("%x1"), std::nullopt);
  EXPECT_EQ(unescape_form_component(""), std::optional<std::string>(""));
}

TEST(FormValue, BodyIsAFormOnlyForWritingMethodsWithTheFormType) {
  struct Case {
    std::string_view method;
    std::string_view content_type;
    bool form;
  };
  // The method must be one that sends a body, here POST, PUT or PATCH. The media type matches
  // case-insensitively after spaces are trimmed, and parameters after ';' are ignored.
  const Case cases[] = {
      {"POST", "application/x-www-form-urlencoded", true},
      {"PUT", "application/x-www-form-urlencoded; charset=UTF-8", true},
      {"PATCH", " Application/X-WWW-Form-URLEncoded ", true},
      {"GET", "application/x-www-form-urlencoded", false},
      {"DELETE", "application/x-www-form-urlencoded", false},
      {"POST", "application/json", false},
      {"POST", "multipart/form-data; boundary=x", false},
      {"POST", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_urlencoded_form(c.method, c.content_type), c.form) << c.method << " [" << c.content_type << "]";
  }
}

TEST(TargetQuery, IsTheTextAfterTheFirstQuestionMark) {
  // Everything after the first '?' is returned unchanged, including a later '?' and a '#'
  // fragment.
  EXPECT_EQ(target_query("/u_zu/download_file?id=1.xlsx"), "id=1.xlsx");
  EXPECT_EQ(target_query("/u_zu/download_file"), "");
  EXPECT_EQ(target_query("/path?"), "");
  EXPECT_EQ(target_query("/p?a=1?b=2"), "a=1?b=2");
  EXPECT_EQ(target_query("/p?id=1#frag"), "id=1#frag");
}

}  // namespace
}  // namespace zu
