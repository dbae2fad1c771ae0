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

// The path of a request target: what comes before its query string.
std::string_view path_of(std::string_view target);

// Every route: the front-end's 43 and the audit trail's two, in registration order.
std::span<const Route> route_table();

// Runs the handler of the request's exact path, or answers "not found".
http::Response dispatch(const handler::Services& services, const http::Request& request);

// The request's handler never blocks (or there is none: "not found").
bool never_blocks(const http::Request& request);

// The position of the target's route in route_table(), or route_table().size()
// when no route has its path.
std::size_t route_index(std::string_view target);

// The body class of the route of a target (Small for "not found").
http::BodyClass body_class(std::string_view target);

}  // namespace zu::app
