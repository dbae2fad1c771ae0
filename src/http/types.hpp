#pragma once
// The request and reply as handlers see them, free of the HTTP library.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace zu::http {

struct Request {
  std::string method;
  std::string target;        // path and query string as sent
  std::string content_type;  // of the body, possibly empty
  std::string body;
  // The client's address: the connection's peer, or for a trusted reverse
  // proxy the address it forwards (X-Forwarded-For). Empty when unknown.
  std::string client_address;
};

// How large a body a route takes: a few fields, one whole record, or a batch.
// Each class has its own limit (settings), so that only the routes that carry
// batches read and hold batch-sized bodies.
enum class BodyClass { Small, Record, Batch };

struct Response {
  int status = 200;
  // Without a content type a non-empty body goes out as plain UTF-8 text, the
  // label the front-end has always been given for JSON replies.
  std::optional<std::string> content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

inline constexpr const char* kDefaultContentType = "text/plain; charset=utf-8";

// Spare capacity kept after a request body, so that the JSON parser, which
// reads a little past the end of its text, parses the body in place.
inline constexpr std::size_t kRequestBodyPadding = json::kParsePadding;

}  // namespace zu::http
