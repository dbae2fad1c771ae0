#pragma once

#include <string>

namespace zu::session {

// A fresh random version-4 UUID in canonical lowercase form
// (xxxxxxxx-xxxx-4xxx-Nxxx-xxxxxxxxxxxx, N one of 8 9 a b).
// Session identifiers must be unguessable, so the bytes come from the
// operating system's CSPRNG. Returns an empty string only if the crypto
// library cannot be initialised.
std::string new_session_id();

}  // namespace zu::session
