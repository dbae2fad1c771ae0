#pragma once
// One row of the audit trail and the hash that chains it to the row before.
#include <optional>
#include <string>
#include <string_view>

namespace zu::audit {

// Who changed what: a row of table `audit` but its ID and hash.
struct Entry {
  std::string at;                     // UTC, ISO 8601 with milliseconds and "Z"
  std::string operator_name;          // the session's user, "system" or "cli"
  std::string action;                 // the handler's name or the command
  std::string entity;                 // the table, or "export"
  std::string entity_id;              // the row's ID as text
  std::string entity_key;             // the business key
  std::optional<std::string> before;  // the record as JSON text; NULL for a creation
  std::optional<std::string> after;   // NULL for a deletion

  bool operator==(const Entry&) const = default;
};

// The hex SHA-256 of the previous row's hash (empty before the first row)
// followed by each field of `entry` in the order above, each written as the
// unit separator 0x1F and then "N" for NULL, or "T", its length in bytes in
// decimal, ":" and its bytes. The lengths keep any two different rows apart
// whatever their texts hold.
std::string chain_hash(std::string_view previous_hash, const Entry& entry);

}  // namespace zu::audit
