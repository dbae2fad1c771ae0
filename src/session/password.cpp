#include "session/password.hpp"

#include <sodium.h>

#include "session/sodium.hpp"

namespace zu::session {
namespace {

constexpr std::string_view kHashPrefix = "$argon2id$";

bool verify_hash(std::string_view stored, std::string_view plain) {
    // libsodium reads the stored form as a C string; anything that long is
    // not one of its hashes anyway.
    if (stored.size() >= crypto_pwhash_STRBYTES) return false;
    const std::string terminated(stored);
    return crypto_pwhash_str_verify(terminated.c_str(), plain.data(),
                                    plain.size()) == 0;
}

bool equal_in_constant_time(std::string_view stored, std::string_view plain) {
    if (stored.size() != plain.size()) return false;
    if (stored.empty()) return true;
    return sodium_memcmp(stored.data(), plain.data(), stored.size()) == 0;
}

}  // namespace

std::string hash_password(std::string_view plain) {
    if (!sodium_ready()) return {};
    char out[crypto_pwhash_STRBYTES];
    const int rc = crypto_pwhash_str_alg(
        out, plain.data(), plain.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
        crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13);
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
