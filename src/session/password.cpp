#include "session/password.hpp"

#include <sodium.h>

#include <mutex>

#include "session/fair_slots.hpp"
#include "session/sodium.hpp"

namespace zu::session {
namespace {

constexpr std::string_view kHashPrefix = "$argon2id$";

PasswordHashCost g_cost;
std::size_t g_minimum_length = 8;

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// Each hash or verification holds its whole memory cost (64 MiB by default)
// while it runs; logins arriving together would otherwise hold one each on
// every worker thread (a gigabyte with sixteen). They take turns, two at once,
// by turns of the client address: a client guessing from many connections
// gets no more turns than one that logs in once.
FairSlots& hash_slots() {
  static FairSlots slots(2);
  return slots;
}

bool verify_hash(std::string_view stored, std::string_view plain, std::string_view client) {
  // libsodium reads the stored form as a C string; anything that long is
  // not one of its hashes anyway.
  if (stored.size() >= crypto_pwhash_STRBYTES) return false;
  const std::string terminated(stored);
  const FairSlots::Hold slot(hash_slots(), client);
  return crypto_pwhash_str_verify(terminated.c_str(), plain.data(), plain.size()) == 0;
}

bool equal_in_constant_time(std::string_view stored, std::string_view plain) {
  if (stored.size() != plain.size()) return false;
  if (stored.empty()) return true;
  return sodium_memcmp(stored.data(), plain.data(), stored.size()) == 0;
}

}  // namespace

void set_password_hash_cost(PasswordHashCost cost) { g_cost = cost; }

void set_minimum_password_length(std::size_t characters) { g_minimum_length = characters; }

bool long_enough_for_new_password(std::string_view password) { return code_points(password) >= g_minimum_length; }

std::string hash_password(std::string_view plain, std::string_view client) {
  if (!sodium_ready()) return {};
  char out[crypto_pwhash_STRBYTES];
  const FairSlots::Hold slot(hash_slots(), client);
  const int rc = crypto_pwhash_str_alg(out, plain.data(), plain.size(), g_cost.passes, g_cost.memory_kib * 1024,
                                       crypto_pwhash_ALG_ARGON2ID13);
  if (rc != 0) return {};
  return std::string(out);
}

bool is_password_hash(std::string_view stored) { return stored.starts_with(kHashPrefix); }

bool verify_password(std::string_view stored, std::string_view plain, std::string_view client) {
  if (!sodium_ready()) return false;
  if (is_password_hash(stored)) return verify_hash(stored, plain, client);
  return equal_in_constant_time(stored, plain);
}

void verify_for_unknown_user(std::string_view plain, std::string_view client) {
  // Made once, at the first need, with the cost new hashes get; the
  // password it hides is random and thrown away.
  static std::once_flag made;
  static std::string dummy;
  std::call_once(made, [&] {
    unsigned char secret[32];
    if (!sodium_ready()) return;
    randombytes_buf(secret, sizeof secret);
    dummy = hash_password(std::string_view(reinterpret_cast<const char*>(secret), sizeof secret), client);
  });
  if (!dummy.empty()) (void)verify_hash(dummy, plain, client);
}

}  // namespace zu::session
