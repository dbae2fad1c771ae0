#pragma once

#include <string>
#include <string_view>

namespace zu::session {

// Salted argon2id hash in libsodium's self-describing text form
// ("$argon2id$v=19$m=...,t=...,p=...$salt$digest", under 128 bytes).
// Returns an empty string when hashing fails (for example out of memory).
std::string hash_password(std::string_view plain);

// True when a stored password is in hash form rather than a legacy plain text.
bool is_password_hash(std::string_view stored);

// Checks a login password against the stored value: a hash-form value is
// verified with argon2id; anything else is a legacy plain password compared
// in constant time (only the length can leak).
bool verify_password(std::string_view stored, std::string_view plain);

}  // namespace zu::session
