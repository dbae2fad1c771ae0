#include "audit/chain.hpp"

#include <sodium.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>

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

std::string utc_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
  return text.data();
}

}  // namespace zu::audit
