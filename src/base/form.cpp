/*
 * Decodes URL-encoded form values. form_value looks in the body first, only when
 * is_urlencoded_form says it holds a form, then in the query. Both lookups go through
 * first_form_value, which splits a source on '&' with cut, splits each pair at its first '=', and
 * decodes both halves with unescape_form_component. Pairs that are empty, hold ';' or fail to
 * decode are passed over.
 */
#include "base/form.hpp"

#include <cctype>

namespace zu {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits off the text before the first separator; the rest follows it.
std::string_view cut(std::string_view& rest, char separator) {
  std::size_t at = rest.find(separator);
  std::string_view head = rest.substr(0, at);
  // With no separator the whole text is the head and rest becomes empty, which ends the callers'
  // loops.
  rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return head;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Each byte is cast to unsigned char first, because tolower is undefined for negative values
    // other than EOF.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::optional<std::string> unescape_form_component(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      decoded.push_back(' ');
    } else if (c == '%') {
      // Two characters must follow the '%': a "%4" at the end of the text is refused rather than
      // read past the end.
      if (i + 2 >= text.size()) {
        return std::nullopt;
      }
      int high = hex_digit(text[i + 1]);
      int low = hex_digit(text[i + 2]);
      if (high < 0 || low < 0) {
        return std::nullopt;
      }
      // "%2F" gives 2*16+15 = 47.
      decoded.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      decoded.push_back(c);
    }
  }
  return decoded;
}

std::optional<std::string> first_form_value(std::string_view source, std::string_view key) {
  while (!source.empty()) {
    std::string_view pair = cut(source, '&');
    // A ';' used to separate pairs; such pairs are now refused outright.
    if (pair.empty() || pair.find(';') != std::string_view::npos) {
      continue;
    }
    std::string_view raw_value = pair;
    // A pair without '=' is a key with an empty value: "a&b=1" gives "" for key "a".
    std::string_view raw_key = cut(raw_value, '=');
    std::optional<std::string> decoded_key = unescape_form_component(raw_key);
    if (!decoded_key || *decoded_key != key) {
      continue;
    }
    std::optional<std::string> value = unescape_form_component(raw_value);
    // When the key matches but the value fails to decode, the pair is skipped, and a later pair
    // with the same key may still supply the value.
    if (value) {
      return value;
    }
  }
  return std::nullopt;
}

std::string form_value(std::string_view query, std::string_view body, bool body_is_urlencoded_form,
                       std::string_view key) {
  if (body_is_urlencoded_form) {
    if (std::optional<std::string> value = first_form_value(body, key)) {
      return *std::move(value);
    }
  }
  if (std::optional<std::string> value = first_form_value(query, key)) {
    return *std::move(value);
  }
  // An absent key and a key present with an empty value give the same empty text.
  return {};
}

bool is_urlencoded_form(std::string_view method, std::string_view content_type) {
  if (method != "POST" && method != "PUT" && method != "PATCH") {
    return false;
  }
  // "Application/X-WWW-Form-Urlencoded; charset=UTF-8" matches: everything from the first ';' is
  // dropped and letter case is ignored.
  std::string_view media_type = trim_blanks(cut(content_type, ';'));
  return equals_ignoring_case(media_type, "application/x-www-form-urlencoded");
}

std::string_view target_query(std::string_view target) {
  std::size_t at = target.find('?');
  return at == std::string_view::npos ? std::string_view() : target.substr(at + 1);
}

}  // namespace zu
