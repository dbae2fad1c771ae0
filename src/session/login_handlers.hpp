#pragma once
#include "server/handler.hpp"

namespace zu::session {

server::Response Login(const server::Call& call);        // /u_zu/login
server::Response LoginOut(const server::Call& call);     // /u_zu/loginOut
server::Response refreshUser(const server::Call& call);  // /u_zu/refreshUser

}  // namespace zu::session
