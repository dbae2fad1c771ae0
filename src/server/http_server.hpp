#pragma once
// HTTP/1.1 server: non-blocking I/O threads read and write, a bounded pool of
// worker threads runs the handlers (they block on the database).
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "server/http_types.hpp"

namespace zu::server {

struct HttpLimits {
  std::size_t header_limit = 16 * 1024;          // bytes of request line and headers
  std::size_t body_limit = 64 * 1024 * 1024;     // bytes of request body
  std::chrono::seconds idle_timeout{60};         // wait for the next request's header
  std::chrono::seconds read_timeout{60};         // to receive a request body
  std::chrono::seconds write_timeout{60};        // to send a reply
};

struct HttpOptions {
  std::string address = "0.0.0.0";
  unsigned short port = 8876;
  int io_threads = 1;
  int worker_threads = 16;
  HttpLimits limits;
};

struct Dispatch {
  std::function<Response(const Request&)> handle;
  // Requests that never block (no database, no files) are answered on the
  // I/O thread, saving two thread hand-overs.
  std::function<bool(const Request&)> never_blocks;
};

// Binds, listens and serves until serving fails. Returns false with `error`
// set when the address can't be bound or serving stops with an error.
bool serve_http(const HttpOptions& options, Dispatch dispatch, std::string& error);

}  // namespace zu::server
