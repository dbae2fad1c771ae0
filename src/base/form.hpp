#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zu {

// The first value of key among the form values of a request, looked up as
// a Go-style FormValue does for a URL-encoded body and the query string:
// the body's pairs (only when body_is_urlencoded_form) come before the
// query's. Pairs are separated by '&'; in keys and values '+' is a blank
// and %XX a byte (so "%2F" gives "/" and "%00" a NUL byte). A pair with a
// malformed escape or containing ';' is skipped, the other pairs of the same
// source still count. Empty when the key is absent.
std::string form_value(std::string_view query, std::string_view body, bool body_is_urlencoded_form,
                       std::string_view key);

// Whether a request's body holds form values: a POST, PUT or PATCH whose
// media type (Content-Type before any parameters, any letter case) is
// application/x-www-form-urlencoded.
bool is_urlencoded_form(std::string_view method, std::string_view content_type);

// The raw query of a request target: everything after the first '?', or
// empty.
std::string_view target_query(std::string_view target);

// The value of the first pair in one '&'-separated source whose key is
// key, decoded; nullopt when no well-formed pair has that key.
std::optional<std::string> first_form_value(std::string_view source, std::string_view key);

// Query-component decoding: '+' to blank, %XX to its byte. nullopt when a
// '%' is not followed by two hex digits.
std::optional<std::string> unescape_form_component(std::string_view text);

}  // namespace zu
