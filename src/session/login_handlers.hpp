#pragma once
#include "handler/handler.hpp"

namespace zu::session {

http::Response Login(const handler::Call& call);        // /u_zu/login
http::Response LoginOut(const handler::Call& call);     // /u_zu/loginOut
http::Response refreshUser(const handler::Call& call);  // /u_zu/refreshUser

}  // namespace zu::session
