#pragma once
// HTTP/1.1 server: non-blocking I/O threads read and write, a bounded pool of
// worker threads runs the handlers (they block on the database).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/metrics.hpp"
#include "http/types.hpp"

namespace zu::http {

struct HttpLimits {
  std::size_t header_limit = 16 * 1024;  // bytes of request line and headers
  // Bytes of one request body, by the route's body class: batches (the
  // imports), one whole record (plan and task edits), a few fields (the rest).
  std::size_t body_limit = 64 * 1024 * 1024;
  std::size_t record_body_limit = 1024 * 1024;
  std::size_t small_body_limit = 64 * 1024;
  // Bytes of request bodies held at once across all connections, from the
  // header that announces them until their handler is done.
  std::uint64_t total_body_limit = 256 * 1024 * 1024;
  std::chrono::seconds idle_timeout{60};   // wait for the next request's header
  std::chrono::seconds read_timeout{60};   // to receive a request body
  std::chrono::seconds write_timeout{60};  // to send a reply
};

struct HttpOptions {
  std::string address = "0.0.0.0";
  unsigned short port = 8876;
  int io_threads = 1;
  int worker_threads = 16;
  HttpLimits limits;
  // Peers (exact addresses) whose X-Forwarded-For names the client: the
  // reverse proxies in front of the service. Anybody else could name any
  // address there, so it is ignored from them.
  std::vector<std::string> trusted_proxies;
};

struct Dispatch {
  std::function<Response(const Request&)> handle;
  // Requests that never block (no database, no files) are answered on the
  // I/O thread, saving two thread hand-overs.
  std::function<bool(const Request&)> never_blocks;
  // The body class of the route a target names (Small off the route table).
  std::function<BodyClass(std::string_view target)> body_class;
  // Optional: told of each reply written, with the request's target as sent
  // (empty when its header couldn't be read), the status, and the seconds
  // from the end of the request's header to the reply's last byte.
  std::function<void(std::string_view target, int status, double seconds)> on_reply;
  // Optional: requests whose header is read and whose reply isn't written yet.
  metrics::Gauge* in_flight = nullptr;
};

// A further port with its own handlers and worker threads (the operations
// listener), served beside the main one by the same I/O threads.
struct ExtraListener {
  std::string address;
  unsigned short port = 0;
  Dispatch dispatch;
  int worker_threads = 2;
};

struct StopHooks {
  // Runs once, on the I/O thread, when the first SIGTERM or SIGINT arrives
  // (before the listeners close).
  std::function<void()> on_stop_requested;
  // How long the requests in progress, and what follows serve_http, may
  // take before the process exits at once (status 1); a second signal
  // exits at once too.
  std::chrono::seconds grace{30};
};

// Binds, listens and serves until a stop signal: then it stops accepting,
// closes idle connections, lets the requests in progress finish (their
// replies say "Connection: close") and returns true once none is left.
// Returns false with `error` set when an address can't be bound or serving
// fails.
bool serve_http(const HttpOptions& options, Dispatch dispatch, const std::vector<ExtraListener>& extra,
                const StopHooks& hooks, std::string& error);

}  // namespace zu::http
