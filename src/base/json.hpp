#pragma once
// JSON records: every request, reply and stored record declares its fields once,
// in order, with their JSON keys (like struct tags), and this one decoder and one
// encoder work over those tables.
//
//   struct CommonResp {
//     std::int32_t Ret = 0;
//     std::string Context;
//     static constexpr auto json_fields() {
//       return std::tuple{json::field("r", &CommonResp::Ret),
//                         json::field("context", &CommonResp::Context)};
//     }
//   };
//
// Field kinds: std::string, std::int32_t, std::int64_t, double, bool, a nested
// record, json::List<T> (a list that encodes as null until something is put
// in it), std::optional<double> (a number, or null where it is undefined) and
// json::Raw (JSON text kept as it is, e.g. a stored record).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <simdjson.h>

namespace zu::json {

template <class Record, class Member>
struct Field {
  std::string_view key;
  Member Record::*member;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member) {
  return {key, member};
}

// A list that was never given a value is null in JSON, not [].
template <class T>
using List = std::optional<std::vector<T>>;

// A list stays null until its first item, so an empty result encodes as null.
template <class T>
void add_item(List<T>& list, T item) {
  if (!list) list.emplace();
  list->push_back(std::move(item));
}

// A value that is already JSON text (a record stored as JSON), written into
// the document as it is; null when it holds nothing. Whoever fills it vouches
// that the text is valid JSON; decoding keeps any value's compact text.
struct Raw {
  std::optional<std::string> text;

  bool operator==(const Raw&) const = default;
};

template <class T>
concept Record = requires {
  T::json_fields();
};

template <class T>
struct is_list : std::false_type {};
template <class T>
struct is_list<std::optional<std::vector<T>>> : std::true_type {};

// ---- encoding ---------------------------------------------------------------

void append_string(std::string& out, std::string_view text);
void append_number(std::string& out, std::int64_t value);
void append_number(std::string& out, double value);

template <class T>
void append_value(std::string& out, const T& value);

// Keys are the records' own names: written as they are, they must need no escape.
constexpr bool plain_key(std::string_view key) {
  for (const char c : key) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

inline void append_key(std::string& out, std::string_view key, bool first) {
  out.append(first ? "\"" : ",\"", first ? 1 : 2).append(key).append("\":", 2);
}

template <Record T>
void append_record(std::string& out, const T& record) {
  static_assert(std::apply([](const auto&... f) { return (plain_key(f.key) && ...); }, T::json_fields()),
                "a JSON key that needs escaping");
  out += '{';
  bool first = true;
  std::apply(
      [&](const auto&... fields) {
        ((append_key(out, fields.key, first), first = false, append_value(out, record.*(fields.member))), ...);
      },
      T::json_fields());
  out += '}';
}

template <class T>
void append_value(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    append_string(out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.append(value ? "true" : "false");
  } else if constexpr (std::is_same_v<T, Raw>) {
    out.append(value.text ? *value.text : std::string_view("null"));
  } else if constexpr (std::is_same_v<T, std::optional<double>>) {
    if (value) {
      append_number(out, *value);
    } else {
      out.append("null");
    }
  } else if constexpr (std::is_integral_v<T>) {
    append_number(out, static_cast<std::int64_t>(value));
  } else if constexpr (std::is_floating_point_v<T>) {
    append_number(out, static_cast<double>(value));
  } else if constexpr (is_list<T>::value) {
    if (!value) {
      out.append("null");
      return;
    }
    out.push_back('[');
    for (std::size_t i = 0; i < value->size(); ++i) {
      if (i) out.push_back(',');
      append_value(out, (*value)[i]);
    }
    out.push_back(']');
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    out.push_back('[');
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) out.push_back(',');
      append_string(out, value[i]);
    }
    out.push_back(']');
  } else {
    static_assert(Record<T>, "unsupported JSON field kind");
    append_record(out, value);
  }
}

// Compact JSON text of a record, fields in declaration order.
template <Record T>
std::string encode(const T& record) {
  std::string out;
  out.reserve(128);
  append_record(out, record);
  return out;
}

// ---- decoding ---------------------------------------------------------------
// A value of the wrong kind leaves its field as it was (zero for a fresh record)
// and decoding goes on with the other fields; integers must be whole numbers in
// the field's range.

bool keys_match_folded(std::string_view json_key, std::string_view field_key);

bool read_value(simdjson::dom::element element, std::string& out);
bool read_value(simdjson::dom::element element, std::int32_t& out);
bool read_value(simdjson::dom::element element, std::int64_t& out);
bool read_value(simdjson::dom::element element, double& out);
bool read_value(simdjson::dom::element element, bool& out);
bool read_value(simdjson::dom::element element, std::vector<std::string>& out);
bool read_value(simdjson::dom::element element, Raw& out);
bool read_value(simdjson::dom::element element, std::optional<double>& out);

template <Record T>
bool read_value(simdjson::dom::element element, T& out);

template <class T>
bool read_value(simdjson::dom::element element, List<T>& out) {
  if (element.is_null()) {
    out.reset();
    return true;
  }
  simdjson::dom::array array;
  if (element.get_array().get(array)) return false;
  bool all_read = true;
  std::vector<T> items;
  items.reserve(array.size());
  for (simdjson::dom::element item : array) {
    T value{};
    if (!item.is_null()) all_read &= read_value(item, value);
    items.push_back(std::move(value));
  }
  out = std::move(items);
  return all_read;
}

template <Record T>
constexpr auto field_keys() {
  return std::apply([](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; },
                    T::json_fields());
}

// The field a JSON member names: the exactly matching key wins, otherwise the
// first key equal without regard to letter case; the field count when none.
// Members mostly come in the fields' order, so `expected` is tried first.
template <Record T>
std::size_t field_index(std::string_view key, std::size_t expected) {
  static constexpr auto keys = field_keys<T>();
  if (expected < keys.size() && keys[expected] == key) return expected;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return i;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys_match_folded(key, keys[i])) return i;
  }
  return keys.size();
}

// A null leaves the field as it was; a list or raw text takes it (as null).
template <class Member>
bool read_field(Member& field, simdjson::dom::element value) {
  constexpr bool takes_null =
      is_list<Member>::value || std::is_same_v<Member, Raw> || std::is_same_v<Member, std::optional<double>>;
  return value.is_null() && !takes_null ? true : read_value(value, field);
}

template <Record T, std::size_t... I>
bool read_field_at(T& record, std::size_t index, simdjson::dom::element value, std::index_sequence<I...>) {
  constexpr auto fields = T::json_fields();
  bool read = true;
  ((index == I ? (read = read_field(record.*(std::get<I>(fields).member), value)) : false), ...);
  return read;
}

template <Record T>
bool read_value(simdjson::dom::element element, T& out) {
  simdjson::dom::object object;
  if (element.get_object().get(object)) return false;
  constexpr std::size_t kFieldCount = std::tuple_size_v<decltype(T::json_fields())>;
  bool all_read = true;
  std::size_t expected = 0;
  for (auto [key, value] : object) {
    const std::size_t index = field_index<T>(key, expected);
    all_read &= read_field_at(out, index, value, std::make_index_sequence<kFieldCount>{});
    expected = index + 1;
  }
  return all_read;
}

// Parses text; false when the text is not valid JSON. `root` lives in the
// parser until this thread's next parse or release_large_parser().
bool parse(std::string_view text, simdjson::dom::element& root);
// The same without copying the text when its spare capacity holds the
// parser's padding (request bodies are read with it).
bool parse(const std::string& text, simdjson::dom::element& root);

// Documents up to this size (an import of about a thousand records is
// 1.6 MB) are common enough that the buffers parsing them are kept for the
// next one; larger ones give their memory back.
// Spare capacity a text given to parse(const std::string&) must have past its
// end: the parser reads a little beyond, and with this room parses in place.
inline constexpr std::size_t kParsePadding = 64;

inline constexpr std::size_t kKeptDocumentSize = 2 * 1024 * 1024;

// Gives back the parser a large document borrowed (its buffers take many
// times the document's size), so that large imports don't hold their memory
// on every worker thread for the life of the process.
void release_large_parser();

// Decodes a request body: text that is not valid JSON leaves every field zero.
template <Record T>
T decode(const std::string& body) {
  T record{};
  simdjson::dom::element root;
  if (parse(body, root)) read_value(root, record);
  release_large_parser();
  return record;
}

// Decodes stored JSON text into `record`. Returns false when the text is not
// valid JSON or a value had the wrong kind (the other fields are still filled).
template <Record T>
bool decode_into(std::string_view text, T& record) {
  simdjson::dom::element root;
  const bool read = parse(text, root) && read_value(root, record);
  release_large_parser();
  return read;
}

}  // namespace zu::json
