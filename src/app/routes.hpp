#pragma once
#include <span>
#include <string_view>

#include "handler/handler.hpp"

namespace zu::app {

struct Route {
  std::string_view path;
  http::Response (*handle)(const handler::Call&);
  bool never_blocks = false;  // touches neither database nor files
  http::BodyClass body = http::BodyClass::Small;
};

// The 43 routes, in registration order.
std::span<const Route> route_table();

// Runs the handler of the request's exact path, or answers "not found".
http::Response dispatch(const handler::Services& services, const http::Request& request);

// The request's handler never blocks (or there is none: "not found").
bool never_blocks(const http::Request& request);

// The body class of the route of a target (Small for "not found").
http::BodyClass body_class(std::string_view target);

}  // namespace zu::app
