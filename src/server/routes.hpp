#pragma once
#include <span>
#include <string_view>

#include "server/handler.hpp"

namespace zu::server {

struct Route {
  std::string_view path;
  Response (*handle)(const Call&);
  bool never_blocks = false;  // touches neither database nor files
  BodyClass body = BodyClass::Small;
};

// The 43 routes, in registration order.
std::span<const Route> route_table();

// Runs the handler of the request's exact path, or answers "not found".
Response dispatch(const Services& services, const Request& request);

// The request's handler never blocks (or there is none: "not found").
bool never_blocks(const Request& request);

// The body class of the route of a target (Small for "not found").
BodyClass body_class(std::string_view target);

}  // namespace zu::server
