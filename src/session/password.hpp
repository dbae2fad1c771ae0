#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zu::session {

// argon2id's work factors: passes over the memory, and the memory in KiB.
// The defaults are libsodium's "interactive" level (2 passes, 64 MiB).
struct PasswordHashCost {
  unsigned passes = 2;
  std::size_t memory_kib = 64 * 1024;
};

// Sets the cost of the hashes made from now on; stored hashes carry their own
// and verify as they are. Called once at start, before any request.
void set_password_hash_cost(PasswordHashCost cost);

// The fewest characters (Unicode code points) a new password may have; stored
// passwords and logins are not held to it. Set once at start.
void set_minimum_password_length(std::size_t characters);
bool long_enough_for_new_password(std::string_view password);

// Salted argon2id hash in libsodium's self-describing text form
// ("$argon2id$v=19$m=...,t=...,p=...$salt$digest", under 128 bytes).
// Returns an empty string when hashing fails (for example out of memory).
// `client` (the client's address, empty for the service's own work) is whose
// turn the hash waits for: hashes and verifications run two at once, by turns
// of client.
std::string hash_password(std::string_view plain, std::string_view client = {});

// True when a stored password is in hash form rather than a legacy plain text.
bool is_password_hash(std::string_view stored);

// Checks a login password against the stored value: a hash-form value is
// verified with argon2id; anything else is a legacy plain password compared
// in constant time (only the length can leak).
bool verify_password(std::string_view stored, std::string_view plain, std::string_view client = {});

// The work of a verification, for a login naming no account: the password is
// checked against a hash of a random one made with the configured cost, so
// that an unknown name takes as long to refuse as a wrong password.
void verify_for_unknown_user(std::string_view plain, std::string_view client);

}  // namespace zu::session
