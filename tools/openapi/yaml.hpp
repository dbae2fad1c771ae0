#pragma once
// A small ordered document tree and its YAML text: enough for an OpenAPI
// document, written the same way every time so that the committed file only
// changes when its content does.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zu::openapi {

class Node {
 public:
  using Map = std::vector<std::pair<std::string, Node>>;
  using List = std::vector<Node>;

  Node() : value_(Map{}) {}
  Node(const char* text) : value_(std::string(text)) {}
  Node(std::string text) : value_(std::move(text)) {}
  Node(std::string_view text) : value_(std::string(text)) {}
  Node(int number) : value_(static_cast<std::int64_t>(number)) {}
  Node(std::int64_t number) : value_(number) {}
  Node(bool flag) : value_(flag) {}
  Node(List items) : value_(std::move(items)) {}

  static Node map() { return Node(); }
  static Node list(List items = {}) { return Node(std::move(items)); }

  // Sets `key` in a map, keeping the place of an existing key.
  Node& set(std::string_view key, Node value);
  // The value of `key` in a map, added empty when missing.
  Node& at(std::string_view key);
  bool has(std::string_view key) const;
  void push(Node item) { std::get<List>(value_).push_back(std::move(item)); }

  bool is_map() const { return std::holds_alternative<Map>(value_); }
  bool is_list() const { return std::holds_alternative<List>(value_); }
  bool is_text() const { return std::holds_alternative<std::string>(value_); }
  const Map& entries() const { return std::get<Map>(value_); }
  const List& items() const { return std::get<List>(value_); }
  const std::string& text() const { return std::get<std::string>(value_); }

  // The YAML text of a document whose root is this node.
  std::string yaml() const;

 private:
  friend class Writer;
  std::variant<std::string, std::int64_t, bool, List, Map> value_;
};

}  // namespace zu::openapi
