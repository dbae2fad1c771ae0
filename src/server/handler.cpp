/*
 * Supplies the non-template steps of the JSON handler skeleton: the two clock readings a call
 * starts with, the begin and end lines routed by channel, the operator check handed to the session
 * registry, and the allocator trim after large bodies.
 */
#include "server/handler.hpp"

#include <malloc.h>

#include <cstdio>
#include <ctime>

#include "server/console.hpp"
#include "server/log.hpp"
#include "session/registry.hpp"

namespace zu::server {

namespace {

std::string local_time_text() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // localtime_r fills our own tm, so workers formatting the time at once share no static buffer.
  localtime_r(&now, &parts);
  char text[32];
  // The formatted text is 19 characters, well inside the 32-byte buffer.
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

}  // namespace

Call start_call(const Services& services, const Request& request) {
  // The wall clock names export files; the steady clock times the call and is unaffected by clock
  // changes.
  const auto wall = std::chrono::system_clock::now().time_since_epoch();
  return Call{services, request,
              std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count(),
              std::chrono::steady_clock::now()};
}

void write_begin_line(const HandlerSpec& handler_spec) {
  if (handler_spec.channel == Channel::None) return;
  const std::string message = std::string(handler_spec.log_name) + " recv req begin";
  if (handler_spec.channel == Channel::LogFile) {
    // The log file gets the time as a separate argument; stdout gets it appended after a space.
    log::info(message, local_time_text());
  } else {
    print_line(message + " " + local_time_text());
  }
}

void write_end_line(const HandlerSpec& handler_spec, const Call& call) {
  if (handler_spec.channel == Channel::None) return;
  const auto elapsed = std::chrono::steady_clock::now() - call.started;
  // Integer division truncates: 12,999,999 ns elapsed reports 12 ms.
  const auto ms = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1'000'000;
  const std::string line =
      std::string(handler_spec.log_name) + " recv req end, use time: " + std::to_string(ms) + " ms";
  if (handler_spec.channel == Channel::LogFile) {
    log::info(line);
  } else {
    print_line(line);
  }
}

bool operator_allowed(Check check, const std::string& opuser, const std::string& opuser_uuid) {
  switch (check) {
    case Check::Operator: return session::checkUserIfOnline(opuser, opuser_uuid);
    case Check::Administrator: return session::checkIsSysUserOnline(opuser, opuser_uuid);
    case Check::None: return true;
  }
  // Reached only when check holds a value outside the three enumerators; such a caller is refused.
  return false;
}

void give_back_memory_after(const Request& request) {
  // Bodies up to the size whose parser buffers are kept are common: the memory
  // such a request freed serves the next one, and a trim would only make it
  // fault in again.
  if (request.body.size() > json::kKeptDocumentSize) malloc_trim(0);
}

Response json_response(std::string body) {
  Response response;
  response.body = std::move(body);
  return response;
}

}  // namespace zu::server
