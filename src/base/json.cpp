#include "base/json.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>

namespace zu::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Length of the valid UTF-8 sequence starting at text[i], or 0 when invalid.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return 0;
  return length;
}

// One byte that can't go out as it is: an escape, or U+FFFD for a byte that
// doesn't begin a valid UTF-8 sequence.
void append_escaped(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out.append("\\\""); break;
    case '\\': out.append("\\\\"); break;
    case '\n': out.append("\\n"); break;
    case '\r': out.append("\\r"); break;
    case '\t': out.append("\\t"); break;
    default:
      if (c >= 0x80) {
        out.append("\xEF\xBF\xBD");
      } else {
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
      }
  }
}

}  // namespace

// Stored text may hold bytes that are not UTF-8; they go out as U+FFFD so that
// every reply is valid JSON. Runs of bytes that need no change are copied
// whole: replies and stored records are mostly such text.
void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t copied = 0;  // text before this is in `out`
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      if (const std::size_t length = utf8_sequence_length(text, i)) {
        i += length;
        continue;
      }
    }
    out.append(text.data() + copied, i - copied);
    append_escaped(out, c);
    copied = ++i;
  }
  out.append(text.data() + copied, i - copied);
  out.push_back('"');
}

void append_number(std::string& out, std::int64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// Shortest text that reads back as the same double; plain notation for
// ordinary magnitudes, exponent form for very large or small ones.
void append_number(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  char buffer[64];
  const double magnitude = std::fabs(value);
  const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                              plain ? std::chars_format::fixed : std::chars_format::scientific);
  out.append(buffer, result.ptr);
}

bool keys_match_folded(std::string_view json_key, std::string_view field_key) {
  if (json_key.size() != field_key.size()) return false;
  for (std::size_t i = 0; i < json_key.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(json_key[i]) != lower(field_key[i])) return false;
  }
  return true;
}

bool read_value(simdjson::dom::element element, std::string& out) {
  std::string_view text;
  if (element.get_string().get(text)) return false;
  out.assign(text);
  return true;
}

namespace {

// Whole-number literals only: 1.0 and 1e2 are refused like fractions.
template <class Int>
bool read_integer(simdjson::dom::element element, Int& out) {
  using simdjson::dom::element_type;
  if (element.type() == element_type::INT64) {
    const std::int64_t value = element.get_int64().value_unsafe();
    if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max()) {
      return false;
    }
    out = static_cast<Int>(value);
    return true;
  }
  if (element.type() == element_type::UINT64) {
    const std::uint64_t value = element.get_uint64().value_unsafe();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return false;
    out = static_cast<Int>(value);
    return true;
  }
  return false;
}

}  // namespace

bool read_value(simdjson::dom::element element, std::int32_t& out) { return read_integer(element, out); }

bool read_value(simdjson::dom::element element, std::int64_t& out) { return read_integer(element, out); }

bool read_value(simdjson::dom::element element, double& out) { return !element.get_double().get(out); }

bool read_value(simdjson::dom::element element, bool& out) { return !element.get_bool().get(out); }

bool read_value(simdjson::dom::element element, std::vector<std::string>& out) {
  simdjson::dom::array array;
  if (element.get_array().get(array)) return false;
  bool all_read = true;
  out.clear();
  for (simdjson::dom::element item : array) {
    std::string text;
    all_read &= item.is_null() || read_value(item, text);
    out.push_back(std::move(text));
  }
  return all_read;
}

bool read_value(simdjson::dom::element element, std::optional<double>& out) {
  if (element.is_null()) {
    out.reset();
    return true;
  }
  double value = 0;
  if (element.get_double().get(value)) return false;
  out = value;
  return true;
}

bool read_value(simdjson::dom::element element, Raw& out) {
  if (element.is_null()) {
    out.text.reset();
  } else {
    out.text = simdjson::minify(element);
  }
  return true;
}

namespace {

// Each thread parses small documents (requests, stored records) with a parser
// of its own, whose buffers never grow past what this size needs.
constexpr std::size_t kSmallDocument = 64 * 1024;
// A larger document borrows the one parser kept for large documents, or a
// new one. The parser's buffers take many times the document's size; the one
// kept after use is the last whose document was at most kKeptDocumentSize,
// so an import finds its buffers ready instead of mapping and faulting in
// fresh megabytes, while memory stays bounded by one such parser however many
// threads parse.

simdjson::dom::parser& small_parser() {
  thread_local simdjson::dom::parser parser;
  return parser;
}

thread_local std::unique_ptr<simdjson::dom::parser> borrowed_large;

std::mutex kept_large_mutex;
std::unique_ptr<simdjson::dom::parser> kept_large;

simdjson::dom::parser& large_parser() {
  if (!borrowed_large) {
    {
      const std::lock_guard lock(kept_large_mutex);
      borrowed_large = std::move(kept_large);
    }
    if (!borrowed_large) borrowed_large = std::make_unique<simdjson::dom::parser>();
  }
  return *borrowed_large;
}

simdjson::dom::parser& parser_for(std::size_t size) { return size <= kSmallDocument ? small_parser() : large_parser(); }

}  // namespace

bool parse(std::string_view text, simdjson::dom::element& root) {
  return !parser_for(text.size()).parse(text.data(), text.size(), true).get(root);
}

bool parse(const std::string& text, simdjson::dom::element& root) {
  static_assert(kParsePadding >= simdjson::SIMDJSON_PADDING);
  return !parser_for(text.size()).parse(text).get(root);
}

void release_large_parser() {
  if (!borrowed_large) return;
  std::unique_ptr<simdjson::dom::parser> parser = std::move(borrowed_large);
  if (parser->capacity() > kKeptDocumentSize) return;
  const std::lock_guard lock(kept_large_mutex);
  kept_large = std::move(parser);
}

}  // namespace zu::json
