#pragma once
// The operator check the handler skeleton asks: the session store's.
#include <string>

#include "handler/handler.hpp"
#include "session/registry.hpp"

namespace zu::session {

class SessionAuthoriser final : public handler::Authoriser {
 public:
  explicit SessionAuthoriser(const SessionStore& store) : store_(store) {}
  bool allowed(handler::Check check, const std::string& user, const std::string& session_id) const override;

 private:
  const SessionStore& store_;
};

}  // namespace zu::session
