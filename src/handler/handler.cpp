/*
 * Supplies the parts of the handler skeleton that are not templates: the call's starting clock
 * readings, the begin and end log lines, the memory trim after large requests, and the JSON
 * response wrapper.
 */
#include "handler/handler.hpp"

#include <malloc.h>

#include <cstdio>
#include <ctime>

#include "base/console.hpp"
#include "base/log.hpp"

namespace zu::handler {

namespace {

// localtime_r fills a tm owned by the caller, so concurrent workers don't share a static buffer.
// The 32 bytes hold the 19-character text.
std::string local_time_text() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

}  // namespace

Call start_call(const Services& services, const http::Request& request) {
  // Two clocks are read: the system clock gives the wall time stored in start_ns, and the steady
  // clock gives elapsed time that is unaffected by clock changes.
  const auto wall = std::chrono::system_clock::now().time_since_epoch();
  return Call{services, request, std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count(),
              std::chrono::steady_clock::now()};
}

void write_begin_line(const HandlerSpec& handler_spec) {
  if (handler_spec.channel == Channel::None) return;
  const std::string message = std::string(handler_spec.log_name) + " recv req begin";
  if (handler_spec.channel == Channel::LogFile) {
    log::info("%s %v", message, local_time_text());
  } else {
    print_line(message + " " + local_time_text());
  }
}

void write_end_line(const HandlerSpec& handler_spec, const Call& call) {
  if (handler_spec.channel == Channel::None) return;
  const auto elapsed = std::chrono::steady_clock::now() - call.started;
  // Truncates to whole milliseconds, so 12.9 ms is printed as 12.
  const auto ms = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1'000'000;
  const std::string line =
      std::string(handler_spec.log_name) + " recv req end, use time: " + std::to_string(ms) + " ms";
  if (handler_spec.channel == Channel::LogFile) {
    log::info(line);
  } else {
    print_line(line);
  }
}

void give_back_memory_after(const http::Request& request) {
  // Bodies up to the size whose parser buffers are kept are common: the memory
  // such a request freed serves the next one, and a trim would only make it
  // fault in again.
  if (request.body.size() > json::kKeptDocumentSize) malloc_trim(0);
}

http::Response json_response(std::string body) {
  http::Response response;
  response.body = std::move(body);
  return response;
}

}  // namespace zu::handler
