/*
 * Maps each Check to the session store's question: Operator needs a live session, Administrator a
 * live administrator session, None always passes.
 */
#include "session/authoriser.hpp"

namespace zu::session {

bool SessionAuthoriser::allowed(handler::Check check, const std::string& user, const std::string& session_id) const {
  switch (check) {
    case handler::Check::Operator: return store_.is_online(user, session_id);
    case handler::Check::Administrator: return store_.is_administrator_online(user, session_id);
    case handler::Check::None: return true;
  }
  return false;
}

}  // namespace zu::session
