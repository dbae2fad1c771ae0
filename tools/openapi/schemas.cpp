/*
 * Looks up the descriptive text for records and their keys, and reports entries that never matched
 * anything. `described` first tries an entry for one record's key, then an entry for the key
 * wherever it occurs, which may also list enum values. `record_text` finds a record's own
 * description. Both only run while `components()` builds schemas through each component's stored
 * `build` function, and they mark hits in `used_fields_` and `used_records_`. So `problems()`
 * reports stale entries correctly only after `components()` has been called.
 */
#include "schemas.hpp"

namespace zu::openapi {

Node Schemas::described(Node schema, const std::string& record, std::string_view key) {
  // The flags start empty; resizing keeps earlier marks and adds false ones, so index i always
  // matches by_field[i].
  used_fields_.resize(texts_.by_field.size());
  for (std::size_t i = 0; i < texts_.by_field.size(); ++i) {
    const FieldText& text = texts_.by_field[i];
    if (text.record == record && text.key == key) {
      used_fields_[i] = true;
      schema.set("description", text.text);
      return schema;
    }
  }
  // A key-wide entry applies only when no entry for this record's key matched, and it is never
  // marked used, so it is never reported as stale.
  for (const KeyText& text : texts_.by_key) {
    if (text.key != key) continue;
    schema.set("description", text.text);
    if (!text.values.empty()) {
      Node values = Node::list();
      for (const std::int64_t value : text.values) values.push(value);
      schema.set("enum", std::move(values));
    }
    return schema;
  }
  return schema;
}

std::string_view Schemas::record_text(const std::string& record) {
  used_records_.resize(texts_.by_record.size());
  for (std::size_t i = 0; i < texts_.by_record.size(); ++i) {
    if (texts_.by_record[i].record == record) {
      used_records_[i] = true;
      return texts_.by_record[i].text;
    }
  }
  return {};
}

Node Schemas::components() {
  Node out;
  // Each schema is built with all the uses gathered by `ref`, so a record seen in both requests
  // and replies gets no required list.
  for (auto& [name, component] : components_) out.set(name, component.build(component.uses));
  return out;
}

std::vector<std::string> Schemas::problems() {
  std::vector<std::string> out = problems_;
  // `described` or `record_text` may never have run, so the flags are sized here before indexing.
  used_fields_.resize(texts_.by_field.size());
  used_records_.resize(texts_.by_record.size());
  for (std::size_t i = 0; i < texts_.by_field.size(); ++i) {
    if (!used_fields_[i]) {
      out.push_back("a description names key \"" + std::string(texts_.by_field[i].key) + "\" of record " +
                    std::string(texts_.by_field[i].record) + ", which has no such key or is not in the document");
    }
  }
  for (std::size_t i = 0; i < texts_.by_record.size(); ++i) {
    if (!used_records_[i]) {
      out.push_back("a description names record " + std::string(texts_.by_record[i].record) +
                    ", which is not in the document");
    }
  }
  return out;
}

}  // namespace zu::openapi
