#pragma once
// The operator check the handler skeleton asks: the session registry's.
#include <string>

#include "handler/handler.hpp"
#include "session/registry.hpp"

namespace zu::session {

class RegistryAuthoriser final : public handler::Authoriser {
 public:
  explicit RegistryAuthoriser(const SessionRegistry& registry) : registry_(registry) {}
  bool allowed(handler::Check check, const std::string& user, const std::string& session_id) const override;

 private:
  const SessionRegistry& registry_;
};

}  // namespace zu::session
