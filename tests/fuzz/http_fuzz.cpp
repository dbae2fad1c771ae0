// Whole HTTP requests through the router and the handler skeleton, over a
// scratch SQLite database. The input is the raw request as a client sends it;
// it is parsed with the HTTP library the server uses and with the server's
// limits. Beside not crashing: every reply has status 200 (404 off the route
// table), and every JSON reply is valid JSON.
#include <unistd.h>

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/routes.hpp"
#include "base/json.hpp"
#include "db/connection_string.hpp"
#include "db/pool.hpp"
#include "db/schema.hpp"
#include "fuzz_check.hpp"
#include "handler/handler.hpp"
#include "session/authoriser.hpp"
#include "session/registry.hpp"

namespace {

namespace http = boost::beast::http;
namespace fs = std::filesystem;

// Seeds name this operator; it is kept logged in, as an administrator, so
// that inputs reach the work of every handler and not only the refusal.
constexpr const char* kOperator = "fz";
constexpr const char* kOperatorUuid = "7d3c1a52-9f1e-4b7a-8c55-0f4e2b9a6d10";

struct World {
  fs::path dir;
  std::unique_ptr<zu::db::Pool> pool;
  zu::session::SessionAuthoriser authoriser{zu::session::sessions()};
  zu::handler::Services services;
};

World* world = nullptr;

void remove_scratch() {
  if (world) fs::remove_all(world->dir);
}

World& the_world() {
  if (world) return *world;
  world = new World;
  world->dir = fs::temp_directory_path() / ("zu-fuzz-http-" + std::to_string(::getpid()));
  fs::remove_all(world->dir);
  fs::create_directories(world->dir / "file");
  const zu::db::ConnectionSettings settings{.driver = "sqlite", .database = "fuzz.db"};
  world->pool =
      std::make_unique<zu::db::Pool>(zu::db::Dialect::Sqlite, zu::db::connection_string(settings, world->dir.string()));
  FUZZ_CHECK(!zu::db::create_tables(*world->pool));
  world->services.db = world->pool.get();
  world->services.export_dir = (world->dir / "file").string();
  world->services.temp_work_importers = {kOperator};
  world->services.authoriser = &world->authoriser;
  std::atexit(remove_scratch);
  // Handlers print a line per request and per statement.
  std::fflush(stdout);
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  return *world;
}

// As the server reads a request: limits of its defaults, the body smaller to
// keep each run short.
bool parse_request(const std::uint8_t* data, std::size_t size, zu::http::Request& out) {
  http::request_parser<http::string_body> parser;
  parser.eager(true);
  parser.header_limit(16 * 1024);
  parser.body_limit(1024 * 1024);
  boost::beast::error_code ec;
  std::size_t used = 0;
  while (used < size && !parser.is_done()) {
    const std::size_t n = parser.put(boost::asio::buffer(data + used, size - used), ec);
    if (ec == http::error::need_more) break;
    if (ec) return false;
    if (n == 0) break;
    used += n;
  }
  if (!parser.is_done()) {
    if (!parser.got_some()) return false;
    parser.put_eof(ec);
    if (ec || !parser.is_done()) return false;
  }
  auto message = parser.release();
  out.method = std::string(message.method_string());
  out.target = std::string(message.target());
  out.content_type = std::string(message[http::field::content_type]);
  out.body = std::move(message.body());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = the_world();
  zu::http::Request request;
  if (!parse_request(data, size, request)) return 0;
  zu::session::sessions().record_login(kOperator, kOperatorUuid, 1);
  const zu::http::Response response = zu::app::dispatch(w.services, request);
  FUZZ_CHECK(response.status == 200 || response.status == 404);
  if (response.status == 200 && !response.content_type && !response.body.empty()) {
    simdjson::dom::element root;
    FUZZ_CHECK(zu::json::parse(response.body, root));
  }
  return 0;
}
