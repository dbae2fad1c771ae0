/*
 * Computes the hex SHA-256 that links an audit entry to the row before it, with libsodium. The
 * previous hash and each field of the entry are laid end to end in a length-prefixed encoding and
 * then hashed.
 */
#include "audit/chain.hpp"

#include <sodium.h>

#include <array>

namespace zu::audit {

namespace {

// nullptr for NULL.
void append_field(std::string& out, const std::string* field) {
  out += '\x1f';
  if (!field) {
    out += 'N';
    return;
  }
  out += 'T';
  // The length is a byte count, so a field holding the separator or a "T" or "N" can't pass for a
  // field boundary; for example, "ab" is written as 0x1F then "T2:ab".
  out += std::to_string(field->size());
  out += ':';
  out += *field;
}

}  // namespace

std::string chain_hash(std::string_view previous_hash, const Entry& entry) {
  static const bool sodium_ready = sodium_init() >= 0;  // once, thread-safe
  (void)sodium_ready;
  std::string message(previous_hash);
  for (const std::string* field :
       {&entry.at, &entry.operator_name, &entry.action, &entry.entity, &entry.entity_id, &entry.entity_key,
        entry.before ? &*entry.before : nullptr, entry.after ? &*entry.after : nullptr}) {
    append_field(message, field);
  }
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(message.data()), message.size());
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return std::string(hex.data(), crypto_hash_sha256_BYTES * 2);
}

}  // namespace zu::audit
