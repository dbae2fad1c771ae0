#pragma once
#include "base/metrics.hpp"
#include "handler/handler.hpp"

namespace zu::session {

// Logins refused for a wrong password or an unknown user, and logins turned
// away while their account or address was being delayed, since start.
struct LoginCounts {
  metrics::Counter failed;
  metrics::Counter throttled;
};
LoginCounts& login_counts();

http::Response Login(const handler::Call& call);        // /u_zu/login
http::Response LoginOut(const handler::Call& call);     // /u_zu/loginOut
http::Response refreshUser(const handler::Call& call);  // /u_zu/refreshUser

}  // namespace zu::session
