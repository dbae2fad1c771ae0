#include "session/sodium.hpp"

#include <sodium.h>

namespace zu::session {

bool sodium_ready() {
  // A function-local static gives a thread-safe one-time initialisation.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace zu::session
