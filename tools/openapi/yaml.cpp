/*
 * Writes a Node tree as block-style YAML with a fixed layout. Map entries keep insertion order,
 * and `set` replaces a value in place, so repeated runs give the same text. `Writer` walks maps
 * and lists recursively, and `after_marker` decides what follows each "key:" or "-". That is a
 * scalar on the same line, a flow-style empty `[]` or `{}`, a literal block, or a nested block
 * indented two spaces deeper. Text is written unquoted only when it can't be misread; otherwise it
 * is double-quoted.
 */
#include "yaml.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace zu::openapi {

// `at` appends a missing key at the end, so setting "type" twice leaves it in its first place with
// the second value.
Node& Node::set(std::string_view key, Node value) {
  Node& slot = at(key);
  slot = std::move(value);
  return slot;
}

Node& Node::at(std::string_view key) {
  // Throws std::bad_variant_access when the node is not a map; lookup is a linear scan because
  // maps here are small.
  Map& map = std::get<Map>(value_);
  for (auto& [name, value] : map) {
    if (name == key) return value;
  }
  map.emplace_back(std::string(key), Node());
  return map.back().second;
}

bool Node::has(std::string_view key) const {
  const Map& map = std::get<Map>(value_);
  return std::any_of(map.begin(), map.end(), [&](const auto& entry) { return entry.first == key; });
}

namespace {

bool is_reserved_word(std::string_view text) {
  // Words YAML 1.1 may read as booleans or null; compared lowercased, so "Off" or "TRUE" also get
  // quoted.
  static constexpr std::array<std::string_view, 11> kWords = {"true", "false", "null", "yes", "no", "on",
                                                              "off",  "y",     "n",    "~",   ""};
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(kWords.begin(), kWords.end(), lower) != kWords.end();
}

// Text that YAML reads back as the same string without quotes: ASCII words,
// paths and short phrases; anything else is double-quoted.
bool is_plain(std::string_view text) {
  if (text.empty() || is_reserved_word(text)) return false;
  const unsigned char first = static_cast<unsigned char>(text.front());
  // A leading digit, quote, dash or bracket could read as a number, a list marker or flow syntax,
  // so for example "200" is quoted to stay a string.
  if (!std::isalpha(first) && first != '/' && first != '_' && first != '$') return false;
  if (text.back() == ' ' || text.back() == ':') return false;
  // ": " would start a nested mapping and " #" a comment.
  if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || std::string_view("_./-$ (),;=+*").find(c) != std::string_view::npos;
  });
}

// YAML's double-quoted style, which reads escapes the way JSON writes them;
// UTF-8 text stays as it is.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

std::string scalar_text(std::string_view text) { return is_plain(text) ? std::string(text) : quoted(text); }

// Several lines read best as a literal block; one that a block can't hold
// exactly (a final line break, a leading blank) stays double-quoted.
bool is_block_text(const std::string& text) {
  // A leading space would be taken for the block's indentation, and "|-" strips a final line
  // break, so neither round-trips.
  return text.find('\n') != std::string::npos && text.front() != ' ' && text.back() != '\n';
}

}  // namespace

class Writer {
 public:
  std::string out;

  // Whatever follows "key:" or "-": a value on the same line, or a nested
  // block on the lines below, indented to `indent`.
  void after_marker(const Node& node, int indent) {
    if (const auto* text = std::get_if<std::string>(&node.value_)) {
      if (is_block_text(*text)) return block_text(*text, indent);
      out += " " + scalar_text(*text) + "\n";
    } else if (const auto* number = std::get_if<std::int64_t>(&node.value_)) {
      out += " " + std::to_string(*number) + "\n";
    } else if (const auto* flag = std::get_if<bool>(&node.value_)) {
      out += *flag ? " true\n" : " false\n";
    } else if (const auto* list = std::get_if<Node::List>(&node.value_)) {
      // Block style can't express an empty collection, so empty ones use flow style.
      if (list->empty()) {
        out += " []\n";
        return;
      }
      out += "\n";
      write_list(*list, indent);
    } else {
      const auto& map = std::get<Node::Map>(node.value_);
      if (map.empty()) {
        out += " {}\n";
        return;
      }
      out += "\n";
      write_map(map, indent, false);
    }
  }

  void write_map(const Node::Map& map, int indent, bool first_line_started) {
    for (const auto& [key, value] : map) {
      // When a list item already wrote "- ", its map's first key follows on that line.
      if (!first_line_started) out += std::string(indent, ' ');
      first_line_started = false;
      out += scalar_text(key) + ":";
      after_marker(value, indent + 2);
    }
  }

  void write_list(const Node::List& list, int indent) {
    for (const Node& item : list) {
      out += std::string(indent, ' ') + "-";
      // A non-empty map item starts on the dash's line, and its later keys align under the first
      // at indent + 2.
      if (const auto* map = std::get_if<Node::Map>(&item.value_); map && !map->empty()) {
        out += " ";
        write_map(*map, indent + 2, true);
      } else if (std::holds_alternative<Node::List>(item.value_)) {
        throw std::logic_error("a list directly inside a list is not written");
      } else {
        after_marker(item, indent + 2);
      }
    }
  }

  // A literal block ("|-"): the text exactly, without its final line break.
  void block_text(const std::string& text, int indent) {
    out += " |-\n";
    std::size_t start = 0;
    // `<=` lets the text after the last line break be written; a blank line gets no indent, so no
    // trailing spaces appear. For example "a\n\nb" at indent 4 gives "    a", an empty line and "
    // b".
    while (start <= text.size()) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      const std::string_view line(text.data() + start, end - start);
      if (!line.empty()) out += std::string(indent, ' ').append(line);
      out += "\n";
      start = end + 1;
    }
  }
};

std::string Node::yaml() const {
  Writer writer;
  // The root must be a map; `entries()` throws otherwise.
  writer.write_map(entries(), 0, false);
  return writer.out;
}

}  // namespace zu::openapi
