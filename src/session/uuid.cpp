/*
 * Builds session identifiers as random version-4 UUIDs: sixteen bytes from libsodium's random
 * source get their version and variant bits stamped, then are written as lowercase hex with four
 * dashes.
 */
#include "session/uuid.hpp"

#include <sodium.h>

#include "session/sodium.hpp"

#include <array>
#include <cstdint>

namespace zu::session {
namespace {

void stamp_version_and_variant(std::array<std::uint8_t, 16>& bytes) {
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
}

std::string format_canonical(const std::array<std::uint8_t, 16>& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits, 36 characters in
    // all.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0x0f]);
  }
  return text;
}

}  // namespace

std::string new_session_id() {
  if (!sodium_ready()) return {};
  std::array<std::uint8_t, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  stamp_version_and_variant(bytes);
  return format_canonical(bytes);
}

}  // namespace zu::session
