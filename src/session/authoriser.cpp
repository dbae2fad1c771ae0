#include "session/authoriser.hpp"

namespace zu::session {

bool RegistryAuthoriser::allowed(handler::Check check, const std::string& user, const std::string& session_id) const {
  switch (check) {
    case handler::Check::Operator: return registry_.is_online(user, session_id);
    case handler::Check::Administrator: return registry_.is_administrator_online(user, session_id);
    case handler::Check::None: return true;
  }
  return false;
}

}  // namespace zu::session
