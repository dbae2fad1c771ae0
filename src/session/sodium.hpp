#pragma once

namespace zu::session {

// libsodium must be initialised once before hashing or drawing random bytes;
// every caller asks here first (thread-safe, idempotent).
bool sodium_ready();

}  // namespace zu::session
