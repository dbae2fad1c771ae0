#pragma once
// JSON Schemas of the service's records, read from each record's own
// json_fields() table: the keys in declaration order (the order replies are
// written in) and the kinds of their members. A record becomes one component
// schema named after its C++ type; nested records and lists of records refer
// to theirs.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "base/json.hpp"
#include "yaml.hpp"

namespace zu::openapi {

// Where a record travels. A record that only ever goes out is written whole
// by the service, so its schema lists every key as required and no others.
enum Use : unsigned { kInRequest = 1, kInReply = 2 };

// Words for the properties: by key wherever it occurs, or for one record's
// key. Every entry must name a key that exists, so a renamed or removed field
// can't leave a stale description behind.
struct KeyText {
  std::string_view key;
  std::string_view text;
  std::vector<std::int64_t> values = {};  // the only values the key takes, when listed
};
struct FieldText {
  std::string_view record;
  std::string_view key;
  std::string_view text;
};
struct RecordText {
  std::string_view record;
  std::string_view text;
};
struct Texts {
  std::vector<KeyText> by_key;
  std::vector<FieldText> by_field;
  std::vector<RecordText> by_record;
};

// The unqualified name of a type, as the compiler spells it.
template <class T>
constexpr std::string_view pretty_name() {
  return __PRETTY_FUNCTION__;
}

// The name of a record's schema: the name it declares (kSchemaName), which
// keeps the document's names whatever the C++ type is called; else the type's.
template <class T>
std::string type_name() {
  if constexpr (requires { T::kSchemaName; }) return std::string(T::kSchemaName);
  const std::string_view pretty = pretty_name<T>();
  const std::size_t start = pretty.find("T = ") + 4;
  const std::string_view full = pretty.substr(start, pretty.find_first_of(";]", start) - start);
  const std::size_t colon = full.rfind("::");
  return std::string(colon == std::string_view::npos ? full : full.substr(colon + 2));
}

class Schemas {
 public:
  explicit Schemas(Texts texts) : texts_(std::move(texts)) {}

  // A reference to the component of record T, registered (with its nested
  // records) for `use`.
  template <json::Record T>
  Node ref(unsigned use) {
    const std::string name = type_name<T>();
    auto [it, added] = components_.try_emplace(name);
    Component& component = it->second;
    if (added) {
      component.type = std::type_index(typeid(T));
      component.build = [this](unsigned uses) { return record_schema<T>(uses); };
    } else if (component.type != std::type_index(typeid(T))) {
      fail("two record types are both named " + name);
    }
    if ((component.uses & use) != use) {
      component.uses |= use;
      // Nested records travel the same way.
      std::apply([&](const auto&... fields) { (field_schema(fields, use), ...); }, T::json_fields());
    }
    Node node;
    node.set("$ref", "#/components/schemas/" + name);
    return node;
  }

  // Every registered record's schema, by name.
  Node components();

  // Problems found so far (stale descriptions, clashing names); empty when
  // the document can be trusted.
  std::vector<std::string> problems();

 private:
  struct Component {
    std::type_index type = std::type_index(typeid(void));
    std::function<Node(unsigned)> build;
    unsigned uses = 0;
  };

  template <class M>
  Node kind_schema(unsigned use) {
    Node node;
    if constexpr (std::is_same_v<M, std::string>) {
      node.set("type", "string");
    } else if constexpr (std::is_same_v<M, bool>) {
      node.set("type", "boolean");
    } else if constexpr (std::is_same_v<M, std::int32_t>) {
      node.set("type", "integer");
      node.set("format", "int32");
    } else if constexpr (std::is_same_v<M, std::int64_t>) {
      node.set("type", "integer");
      node.set("format", "int64");
    } else if constexpr (std::is_same_v<M, double>) {
      node.set("type", "number");
      node.set("format", "double");
    } else if constexpr (std::is_same_v<M, std::vector<std::string>>) {
      node.set("type", "array");
      node.set("items", kind_schema<std::string>(use));
    } else if constexpr (std::is_same_v<M, std::optional<double>>) {
      node.set("type", Node::list({"number", "null"}));
      node.set("format", "double");
    } else if constexpr (std::is_same_v<M, json::Raw>) {
      // A stored record as it was written: an object, or null.
      node.set("type", Node::list({"object", "null"}));
      node.set("additionalProperties", true);
    } else if constexpr (json::is_list<M>::value) {
      // Null until something is put in it, and null is read as "no list".
      node.set("type", Node::list({"array", "null"}));
      node.set("items", kind_schema<typename M::value_type::value_type>(use));
    } else {
      static_assert(json::Record<M>, "a field kind the document does not know");
      node = ref<M>(use);
    }
    return node;
  }

  template <class F>
  Node field_schema(const F& field, unsigned use) {
    using Member = std::remove_cvref_t<decltype(std::declval<typename member_of<F>::record>().*(field.member))>;
    return kind_schema<Member>(use);
  }

  template <class F>
  struct member_of;
  template <class R, class M>
  struct member_of<json::Field<R, M>> {
    using record = R;
  };

  template <json::Record T>
  Node record_schema(unsigned uses) {
    const std::string name = type_name<T>();
    Node schema;
    schema.set("type", "object");
    if (const std::string_view text = record_text(name); !text.empty()) schema.set("description", text);
    Node properties;
    Node required = Node::list();
    std::apply(
        [&](const auto&... fields) {
          ((properties.set(fields.key, described(field_schema(fields, uses), name, fields.key)),
            required.push(std::string(fields.key))),
           ...);
        },
        T::json_fields());
    schema.set("properties", std::move(properties));
    if (uses == kInReply) {
      schema.set("required", std::move(required));
      schema.set("additionalProperties", false);
    }
    return schema;
  }

  Node described(Node schema, const std::string& record, std::string_view key);
  std::string_view record_text(const std::string& record);
  void fail(std::string problem) { problems_.push_back(std::move(problem)); }

  Texts texts_;
  std::map<std::string, Component> components_;
  std::vector<std::string> problems_;
  std::vector<bool> used_fields_;
  std::vector<bool> used_records_;
};

}  // namespace zu::openapi
