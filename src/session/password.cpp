#include "session/password.hpp"

#include <sodium.h>

#include <semaphore>

#include "session/sodium.hpp"

namespace zu::session {
namespace {

constexpr std::string_view kHashPrefix = "$argon2id$";

PasswordHashCost g_cost;

// Each hash or verification holds its whole memory cost (64 MiB by default)
// while it runs; logins arriving together would otherwise hold one each on
// every worker thread (a gigabyte with sixteen). They take turns, two at once.
std::counting_semaphore<> g_hash_slots(2);

class HashSlot {
 public:
  HashSlot() { g_hash_slots.acquire(); }
  ~HashSlot() { g_hash_slots.release(); }
  HashSlot(const HashSlot&) = delete;
  HashSlot& operator=(const HashSlot&) = delete;
};

bool verify_hash(std::string_view stored, std::string_view plain) {
    // libsodium reads the stored form as a C string; anything that long is
    // not one of its hashes anyway.
    if (stored.size() >= crypto_pwhash_STRBYTES) return false;
    const std::string terminated(stored);
    const HashSlot slot;
    return crypto_pwhash_str_verify(terminated.c_str(), plain.data(),
                                    plain.size()) == 0;
}

bool equal_in_constant_time(std::string_view stored, std::string_view plain) {
    if (stored.size() != plain.size()) return false;
    if (stored.empty()) return true;
    return sodium_memcmp(stored.data(), plain.data(), stored.size()) == 0;
}

}  // namespace

void set_password_hash_cost(PasswordHashCost cost) { g_cost = cost; }

std::string hash_password(std::string_view plain) {
    if (!sodium_ready()) return {};
    char out[crypto_pwhash_STRBYTES];
    const HashSlot slot;
    const int rc = crypto_pwhash_str_alg(
        out, plain.data(), plain.size(), g_cost.passes, g_cost.memory_kib * 1024,
        crypto_pwhash_ALG_ARGON2ID13);
    if (rc != 0) return {};
    return std::string(out);
}

bool is_password_hash(std::string_view stored) {
    return stored.starts_with(kHashPrefix);
}

bool verify_password(std::string_view stored, std::string_view plain) {
    if (!sodium_ready()) return false;
    if (is_password_hash(stored)) return verify_hash(stored, plain);
    return equal_in_constant_time(stored, plain);
}

}  // namespace zu::session
