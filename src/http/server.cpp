// The only translation unit that includes Boost.Beast: it compiles slowly.
#include <utility>  // before Asio: GCC 12 in C++20 mode needs it first

#include "http/server.hpp"

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace zu::http {

namespace {

namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
// A concrete executor type: the type-erased default costs a heap copy per
// operation on the hot path.
using Executor = net::strand<net::io_context::executor_type>;
using Socket = net::basic_stream_socket<tcp, Executor>;
using Stream = beast::basic_stream<tcp, Executor>;

// The bytes of request bodies held at once across all connections. A body
// is charged when its header announces it (or, chunked, as it arrives) and
// given back when its handler is done.
class BodyBudget {
 public:
  explicit BodyBudget(std::uint64_t limit) : limit_(limit) {}

  bool take(std::uint64_t bytes) {
    std::uint64_t held = held_.load(std::memory_order_relaxed);
    do {
      if (bytes > limit_ - std::min(held, limit_)) return false;
    } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
  }
  void give_back(std::uint64_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }

 private:
  const std::uint64_t limit_;
  std::atomic<std::uint64_t> held_{0};
};

// The error a body read ends with when the budget can't take it.
const beast::error_code kBudgetExceeded = net::error::no_buffer_space;

// A request body and the share of the budget it holds; the share goes back
// when the body is dropped, whichever way the request ends.
struct ChargedBody {
  std::string text;
  BodyBudget* budget = nullptr;
  std::uint64_t charged = 0;

  ChargedBody() = default;
  ChargedBody(ChargedBody&& other) noexcept
      : text(std::move(other.text)), budget(other.budget), charged(std::exchange(other.charged, 0)) {}
  ChargedBody& operator=(ChargedBody&& other) noexcept {
    if (this != &other) {
      release();
      text = std::move(other.text);
      budget = other.budget;
      charged = std::exchange(other.charged, 0);
    }
    return *this;
  }
  ~ChargedBody() { release(); }

  // Charges what the body holds beyond its share so far.
  bool cover(std::uint64_t size) {
    if (!budget || size <= charged) return true;
    if (!budget->take(size - charged)) return false;
    charged = size;
    return true;
  }

 private:
  void release() {
    if (budget && charged) budget->give_back(charged);
    charged = 0;
  }
};

// A request body read straight into its string, given its whole length and
// the JSON parser's padding up front. (Beast's string_body zero-fills the room
// for each chunk before copying into it: for a megabyte import, a pass over
// fresh memory that only slows the copy.)
struct RequestBody {
  using value_type = ChargedBody;

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(bhttp::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    // The parser has already held a declared length against the body limit.
    void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec) {
      ec = {};
      if (length) body_.text.reserve(static_cast<std::size_t>(*length) + kRequestBodyPadding);
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      ec = {};
      if (!body_.cover(body_.text.size() + beast::buffer_bytes(buffers))) {
        ec = kBudgetExceeded;
        return 0;
      }
      std::size_t added = 0;
      for (const net::const_buffer chunk : beast::buffers_range_ref(buffers)) {
        body_.text.append(static_cast<const char*>(chunk.data()), chunk.size());
        added += chunk.size();
      }
      return added;
    }

    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

class Session;

// The connections of all listeners, so that a stop can close the idle ones
// and tell when the last is gone.
class ServerState {
 public:
  using Handle = std::list<std::weak_ptr<Session>>::iterator;
  explicit ServerState(net::io_context& io) : io_(io) {}

  bool stopping() const { return stopping_.load(std::memory_order_acquire); }

  Handle add(std::weak_ptr<Session> session) {
    std::lock_guard lock(mutex_);
    return sessions_.insert(sessions_.end(), std::move(session));
  }

  // Once stopping, the last connection to go ends the I/O threads' run.
  void remove(Handle handle) {
    std::lock_guard lock(mutex_);
    sessions_.erase(handle);
    if (stopping() && sessions_.empty()) io_.stop();
  }

  // The connections open when the stop began.
  std::vector<std::shared_ptr<Session>> begin_stop() {
    std::lock_guard lock(mutex_);
    stopping_.store(true, std::memory_order_release);
    std::vector<std::shared_ptr<Session>> open;
    for (const auto& weak : sessions_) {
      if (auto session = weak.lock()) open.push_back(std::move(session));
    }
    if (sessions_.empty()) io_.stop();
    return open;
  }

 private:
  net::io_context& io_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::list<std::weak_ptr<Session>> sessions_;
};

struct Shared {
  HttpLimits limits;
  Dispatch dispatch;
  net::thread_pool& workers;
  std::vector<net::ip::address> trusted_proxies;
  BodyBudget& body_budget;
  ServerState& state;
};

// Every reply: browsers must not guess another media type than the one given.
// A reply to HEAD carries the header a GET would have, without the body
// (RFC 9110 9.3.2): a body there would be read as the next reply.
bhttp::response<bhttp::string_body> to_http(Response&& response, unsigned version, bool keep_alive, bool head) {
  bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(response.status), version};
  for (auto& [name, value] : response.headers) out.set(name, value);
  if (response.content_type) {
    out.set(bhttp::field::content_type, *response.content_type);
  } else if (!response.body.empty()) {
    out.set(bhttp::field::content_type, kDefaultContentType);
  }
  out.set("X-Content-Type-Options", "nosniff");
  out.body() = std::move(response.body);
  out.keep_alive(keep_alive);
  out.prepare_payload();
  if (head) out.body().clear();
  return out;
}

std::string_view as_std(beast::string_view text) { return {text.data(), text.size()}; }

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// RFC 9112 6.1 and 6.3: chunked must come last and once (otherwise the body's
// end can't be told: 400), no other coding is understood (501), and HTTP/1.0
// has no transfer codings (400). 0 when the framing is sound.
template <class Fields>
int transfer_coding_refusal(const bhttp::header<true, Fields>& header) {
  std::vector<std::string_view> codings;
  const auto fields = header.equal_range(bhttp::field::transfer_encoding);
  for (auto field = fields.first; field != fields.second; ++field) {
    std::string_view list = as_std(field->value());
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      const std::string_view coding = trimmed(list.substr(0, list.find_first_of(",;")));
      if (!coding.empty()) codings.push_back(coding);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
  }
  if (codings.empty()) return 0;
  const auto is_chunked = [](std::string_view coding) {
    return beast::iequals(beast::string_view(coding.data(), coding.size()), "chunked");
  };
  if (header.version() < 11 || !is_chunked(codings.back()) ||
      std::count_if(codings.begin(), codings.end(), is_chunked) > 1) {
    return 400;
  }
  return codings.size() > 1 ? 501 : 0;
}

// The client a trusted proxy forwards for: the last address it added to
// X-Forwarded-For. Empty when there is none, or it isn't an address.
template <class Fields>
std::string forwarded_client(const bhttp::header<true, Fields>& header) {
  const std::string_view list = as_std(header["X-Forwarded-For"]);
  const std::size_t comma = list.rfind(',');
  const std::string_view last = trimmed(comma == std::string_view::npos ? list : list.substr(comma + 1));
  beast::error_code ec;
  const net::ip::address address = net::ip::make_address(std::string(last), ec);
  return ec ? std::string() : address.to_string();
}

Response refusal(int status, std::string text) {
  Response response;
  response.status = status;
  response.content_type = kDefaultContentType;
  response.body = std::move(text);
  return response;
}

// One connection: read a request, run it on a worker, write the reply, repeat
// while the client keeps the connection alive.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Socket&& socket, const Shared& shared) : stream_(std::move(socket)), shared_(shared) {
    beast::error_code ec;
    const tcp::endpoint peer = stream_.socket().remote_endpoint(ec);
    if (!ec) {
      peer_ = peer.address();
      peer_text_ = peer_.to_string();
      trusted_peer_ = std::find(shared_.trusted_proxies.begin(), shared_.trusted_proxies.end(), peer_) !=
                      shared_.trusted_proxies.end();
    }
  }

  ~Session() {
    end_request();
    if (registered_) shared_.state.remove(handle_);
  }

  void start() {
    handle_ = shared_.state.add(weak_from_this());
    registered_ = true;
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_header(); });
  }

  // At a stop: a connection waiting for its next request, with nothing of it
  // read yet, is closed; one in the middle of a request finishes it.
  void close_if_idle() {
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      if (self->awaiting_header_ && self->buffer_.size() == 0) self->stream_.cancel();
    });
  }

 private:
  void read_header() {
    if (shared_.state.stopping()) return close();
    awaiting_header_ = true;
    head_request_ = false;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(shared_.limits.header_limit));
    // The route, and so its own limit, is known once the header is read.
    parser_->body_limit(largest_body_limit());
    stream_.expires_after(shared_.limits.idle_timeout);
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  std::uint64_t largest_body_limit() const {
    const HttpLimits& limits = shared_.limits;
    return std::max({limits.body_limit, limits.record_body_limit, limits.small_body_limit});
  }

  std::uint64_t route_body_limit(std::string_view target) const {
    switch (shared_.dispatch.body_class(target)) {
      case BodyClass::Batch: return shared_.limits.body_limit;
      case BodyClass::Record: return shared_.limits.record_body_limit;
      case BodyClass::Small: return shared_.limits.small_body_limit;
    }
    return shared_.limits.small_body_limit;
  }

  void on_header(beast::error_code ec) {
    awaiting_header_ = false;
    if (ec) return on_read_error(ec);
    begin_request();
    auto& header = parser_->get();
    head_request_ = header.method() == bhttp::verb::head;
    if (const int status = transfer_coding_refusal(header)) {
      return reply_and_close(
          refusal(status, status == 501 ? "transfer coding not implemented\n" : "bad transfer coding\n"));
    }
    // Most requests without a body end with their header: no read to start,
    // no timer to set.
    if (parser_->is_done()) return on_request(ec);
    const std::uint64_t limit = route_body_limit(as_std(header.target()));
    const boost::optional<std::uint64_t> length = parser_->content_length();
    if (length && *length > limit) return on_read_error(bhttp::error::body_limit);
    parser_->body_limit(limit);
    ChargedBody& body = header.body();
    body.budget = &shared_.body_budget;
    if (length && !body.cover(*length)) return on_read_error(kBudgetExceeded);
    make_room_for_body();
    stream_.expires_after(shared_.limits.read_timeout);
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_request(ec); });
  }

  // A body passes through the read buffer, and each read asks for no more
  // than the buffer's free room: left at the size the header needed, a
  // megabyte body would come in thousands of reads (each with its wait and
  // timer). The room is given back once the request is read, so idle
  // connections stay small.
  static constexpr std::size_t kBodyReadRoom = 64 * 1024;
  void make_room_for_body() {
    const boost::optional<std::uint64_t> length = parser_->content_length();
    if (!length || *length > shared_.limits.body_limit) return;  // refused before any read
    if (*length <= buffer_.capacity() - buffer_.size()) return;
    buffer_.reserve(buffer_.size() + static_cast<std::size_t>(std::min<std::uint64_t>(*length, kBodyReadRoom)));
  }

  void give_back_read_room() {
    if (buffer_.capacity() > kBodyReadRoom / 4) buffer_.shrink_to_fit();
  }

  void on_read_error(beast::error_code ec) {
    if (ec == bhttp::error::body_limit) return reply_and_close(refusal(413, "request body too large\n"));
    if (ec == kBudgetExceeded) {
      return reply_and_close(refusal(503, "too many request bodies in progress, try again later\n"));
    }
    if (ec == bhttp::error::header_limit) {
      return reply_and_close(refusal(431, "request header too large\n"));
    }
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout || ec == net::error::operation_aborted ||
        ec == net::error::connection_reset || ec == net::error::eof) {
      return close();
    }
    reply_and_close(refusal(400, "bad request\n"));
  }

  void on_request(beast::error_code ec) {
    if (ec) return on_read_error(ec);
    give_back_read_room();
    auto message = parser_->release();
    version_ = message.version();
    keep_alive_ = message.keep_alive();
    auto request = std::make_shared<Request>();
    request->method = std::string(message.method_string());
    request->target = std::string(message.target());
    request->content_type = std::string(message[bhttp::field::content_type]);
    request->body = std::move(message.body().text);
    request->client_address = trusted_peer_ ? forwarded_client(message) : std::string();
    if (request->client_address.empty()) request->client_address = peer_text_;
    // The body's share of the budget is held until its handler is done.
    auto charge = std::make_shared<ChargedBody>(std::move(message.body()));
    if (shared_.dispatch.never_blocks(*request)) return write(shared_.dispatch.handle(*request));
    // The handler may block on the database: run it off the I/O threads.
    stream_.expires_never();  // a slow handler is not a slow client
    net::post(shared_.workers, [self = shared_from_this(), request, charge] {
      Response response = self->shared_.dispatch.handle(*request);
      charge->text.clear();
      net::post(self->stream_.get_executor(),
                [self, response = std::move(response)]() mutable { self->write(std::move(response)); });
    });
  }

  // A request counts as in flight from its complete header to its reply.
  void begin_request() {
    target_.assign(parser_->get().target().data(), parser_->get().target().size());
    request_started_ = std::chrono::steady_clock::now();
    request_open_ = true;
    if (shared_.dispatch.in_flight) shared_.dispatch.in_flight->add(1);
  }

  void end_request() {
    if (!request_open_) return;
    request_open_ = false;
    if (shared_.dispatch.in_flight) shared_.dispatch.in_flight->add(-1);
  }

  void observe_reply(int status) {
    if (!shared_.dispatch.on_reply) return;
    const double seconds =
        request_open_ ? std::chrono::duration<double>(std::chrono::steady_clock::now() - request_started_).count() : 0;
    shared_.dispatch.on_reply(request_open_ ? std::string_view(target_) : std::string_view(), status, seconds);
  }

  void write(Response&& response) {
    // A stopping server answers what it has begun and then closes.
    if (shared_.state.stopping()) keep_alive_ = false;
    reply_status_ = response.status;
    reply_ = std::make_shared<bhttp::response<bhttp::string_body>>(
        to_http(std::move(response), version_, keep_alive_, head_request_));
    stream_.expires_after(shared_.limits.write_timeout);
    bhttp::async_write(stream_, *reply_,
                       [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_write(ec); });
  }

  void reply_and_close(Response&& response) {
    keep_alive_ = false;
    write(std::move(response));
  }

  void on_write(beast::error_code ec) {
    reply_.reset();
    observe_reply(reply_status_);
    end_request();
    if (ec || !keep_alive_) return close();
    read_header();
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  Stream stream_;
  const Shared& shared_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<RequestBody>> parser_;
  std::shared_ptr<bhttp::response<bhttp::string_body>> reply_;
  unsigned version_ = 11;
  bool keep_alive_ = true;
  bool head_request_ = false;
  net::ip::address peer_;
  std::string peer_text_;
  bool trusted_peer_ = false;
  bool awaiting_header_ = false;
  bool request_open_ = false;
  int reply_status_ = 200;
  std::string target_;
  std::chrono::steady_clock::time_point request_started_;
  ServerState::Handle handle_;
  bool registered_ = false;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(net::io_context& io, const Shared& shared)
      : io_(io), acceptor_(net::make_strand(io)), retry_(acceptor_.get_executor()), shared_(shared) {}

  bool open(const tcp::endpoint& endpoint, std::string& error) {
    beast::error_code ec;
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) error = ec.message();
    return !ec;
  }

  void close() {
    net::dispatch(acceptor_.get_executor(), [self = shared_from_this()] {
      beast::error_code ignored;
      self->retry_.cancel();
      self->acceptor_.close(ignored);
    });
  }

  void accept() {
    if (shared_.state.stopping()) return;
    acceptor_.async_accept(net::make_strand(io_), [self = shared_from_this()](beast::error_code ec, Socket socket) {
      self->on_accept(ec, std::move(socket));
    });
  }

 private:
  void on_accept(beast::error_code ec, Socket socket) {
    if (ec == net::error::operation_aborted || shared_.state.stopping()) return;
    if (ec) {
      // Out of descriptors and the like pass: try again shortly, as servers do.
      std::fprintf(stderr, "accept: %s\n", ec.message().c_str());
      retry_.expires_after(std::chrono::milliseconds(50));
      retry_.async_wait([self = shared_from_this()](beast::error_code) { self->accept(); });
      return;
    }
    std::make_shared<Session>(std::move(socket), shared_)->start();
    accept();
  }

  net::io_context& io_;
  net::basic_socket_acceptor<tcp, Executor> acceptor_;
  net::basic_waitable_timer<std::chrono::steady_clock, net::wait_traits<std::chrono::steady_clock>, Executor> retry_;
  const Shared& shared_;
};

}  // namespace

namespace {

bool parse_addresses(const std::vector<std::string>& texts, std::vector<net::ip::address>& out, std::string& error) {
  for (const std::string& text : texts) {
    beast::error_code ec;
    out.push_back(net::ip::make_address(text, ec));
    if (ec) {
      error = "trusted proxy " + text + ": " + ec.message();
      return false;
    }
  }
  return true;
}

bool open_listener(net::io_context& io, const Shared& shared, const std::string& address_text, unsigned short port,
                   std::vector<std::shared_ptr<Listener>>& listeners, std::string& error) {
  beast::error_code ec;
  const auto address = net::ip::make_address(address_text, ec);
  if (ec) {
    error = address_text + ": " + ec.message();
    return false;
  }
  auto listener = std::make_shared<Listener>(io, shared);
  if (!listener->open(tcp::endpoint(address, port), error)) {
    error = address_text + " port " + std::to_string(port) + ": " + error;
    return false;
  }
  listeners.push_back(std::move(listener));
  return true;
}

// Exits at once: the grace period ran out or a second signal came. Nothing
// half-done stays behind: an open transaction is never committed.
[[noreturn]] void exit_at_once(int) { ::_exit(1); }

void start_grace_timer(std::chrono::seconds grace) {
  std::thread([grace] {
    std::this_thread::sleep_for(grace);
    std::fputs("shutdown: grace period over, exiting at once\n", stderr);
    exit_at_once(0);
  }).detach();
}

}  // namespace

bool serve_http(const HttpOptions& options, Dispatch dispatch, const std::vector<ExtraListener>& extra,
                const StopHooks& hooks, std::string& error) {
  std::vector<net::ip::address> trusted_proxies;
  if (!parse_addresses(options.trusted_proxies, trusted_proxies, error)) return false;
  net::io_context io(options.io_threads);
  ServerState state(io);
  net::thread_pool workers(static_cast<std::size_t>(std::max(1, options.worker_threads)));
  BodyBudget body_budget(options.limits.total_body_limit);
  const Shared shared{options.limits, std::move(dispatch), workers, std::move(trusted_proxies), body_budget, state};

  // The extra listeners: their own workers and bodies, small bodies only.
  std::vector<std::unique_ptr<net::thread_pool>> extra_workers;
  std::vector<std::unique_ptr<BodyBudget>> extra_budgets;
  std::vector<std::unique_ptr<Shared>> extra_shared;
  std::vector<std::shared_ptr<Listener>> listeners;
  if (!open_listener(io, shared, options.address, options.port, listeners, error)) return false;
  for (const ExtraListener& listener : extra) {
    HttpLimits limits = options.limits;
    limits.body_limit = limits.record_body_limit = limits.small_body_limit;
    extra_workers.push_back(
        std::make_unique<net::thread_pool>(static_cast<std::size_t>(std::max(1, listener.worker_threads))));
    extra_budgets.push_back(std::make_unique<BodyBudget>(limits.small_body_limit * 64));
    extra_shared.push_back(std::make_unique<Shared>(
        Shared{limits, listener.dispatch, *extra_workers.back(), {}, *extra_budgets.back(), state}));
    if (!open_listener(io, *extra_shared.back(), listener.address, listener.port, listeners, error)) return false;
  }
  for (const auto& listener : listeners) listener->accept();

  net::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](beast::error_code ec, int) {
    if (ec) return;
    if (hooks.on_stop_requested) hooks.on_stop_requested();
    start_grace_timer(hooks.grace);
    for (const auto& listener : listeners) listener->close();
    for (const auto& session : state.begin_stop()) session->close_if_idle();
    signals.async_wait([](beast::error_code second, int) {
      if (!second) exit_at_once(0);
    });
  });

  std::vector<std::thread> threads;
  for (int i = 1; i < options.io_threads; ++i) threads.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& thread : threads) thread.join();
  // From here on a signal ends the process at once, as the second would have.
  std::signal(SIGINT, exit_at_once);
  std::signal(SIGTERM, exit_at_once);
  workers.join();
  for (auto& pool : extra_workers) pool->join();
  if (!state.stopping()) {
    error = "server stopped";
    return false;
  }
  return true;
}

}  // namespace zu::http
