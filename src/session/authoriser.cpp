#include "session/authoriser.hpp"

namespace zu::session {

bool RegistryAuthoriser::allowed(handler::Check check, const std::string& user,
                                 const std::string& session_id) const {
  switch (check) {
    case handler::Check::Operator: return registry_.checkUserIfOnline(user, session_id);
    case handler::Check::Administrator: return registry_.checkIsSysUserOnline(user, session_id);
    case handler::Check::None: return true;
  }
  return false;
}

}  // namespace zu::session
