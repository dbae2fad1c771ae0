#pragma once
// The skeleton every JSON handler follows, written once:
//   start clock → begin line → [busy flag] → decode body → operator check →
//   work → [clear flag] → one compact JSON reply, status 200 → end line.
// A handler is then a small function from its request record to its reply.
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "db/pool.hpp"
#include "server/busy_flags.hpp"
#include "server/http_types.hpp"
#include "server/json.hpp"

namespace zu::server {

// Process-wide values shared by every handler, fixed after start-up.
struct Services {
  db::Pool* db = nullptr;       // sqlConn
  std::string module_path;      // modelePath: directory of the executable
  std::string tracker_url;      // issue tracker address for workbook links
  std::vector<std::string> temp_work_importers;  // who may import temporary work
  // The export store's bounds: files and bytes kept at once.
  std::size_t export_max_files = std::numeric_limits<std::size_t>::max();
  std::uint64_t export_max_bytes = std::numeric_limits<std::uint64_t>::max();
};

// One request in progress.
struct Call {
  const Services& services;
  const Request& request;
  std::int64_t start_ns;                            // wall clock, names export files
  std::chrono::steady_clock::time_point started;    // for the elapsed time

  db::Pool& db() const { return *services.db; }
};

// Wall-clock nanoseconds since 1970 and the steady reading, taken together.
Call start_call(const Services& services, const Request& request);

// Where a handler's begin and end lines go.
enum class Channel { LogFile, Stdout, None };

// Who may call a handler.
enum class Check { Operator, Administrator, None };

struct HandlerSpec {
  std::string_view log_name;
  Channel channel = Channel::LogFile;
  Check check = Check::Operator;
  BusyFlag* busy = nullptr;  // only the four bulk imports
};

// "get_p recv req begin 2024-03-05 14:07:09" on the handler's channel.
void write_begin_line(const HandlerSpec& handler_spec);
// "get_p recv req end, use time: 12 ms", elapsed since the call started.
void write_end_line(const HandlerSpec& handler_spec, const Call& call);

// The operator named in a request may act: its session is live (and, for
// administrator handlers, its role is administrator).
bool operator_allowed(Check check, const std::string& opuser, const std::string& opuser_uuid);

template <class T>
concept HasResult = requires(T reply) { reply.Ret; };

// What a handler answers when the operator check fails: -1 for replies that
// carry a result code, otherwise the zero reply (null lists, 0 totals).
template <class Reply>
Reply refused_reply() {
  Reply reply{};
  if constexpr (HasResult<Reply>) reply.Ret = -1;
  return reply;
}

Response json_response(std::string body);

// Once a large request has been decoded and handled, the allocator is told to
// return the free memory its many small pieces left in the worker's arena;
// otherwise each worker keeps the peak of the largest import it ever saw.
void give_back_memory_after(const Request& request);

template <class Req, class Reply>
using Work = Reply (*)(const Call&, const Req&);

template <class Req, class Reply>
Response run_json_handler(const HandlerSpec& handler_spec, const Call& call, Work<Req, Reply> work) {
  write_begin_line(handler_spec);
  Reply reply{};
  bool holds_flag = false;
  if (handler_spec.busy && !(holds_flag = handler_spec.busy->try_acquire())) {
    if constexpr (HasResult<Reply>) reply.Ret = 1;
  } else {
    const Req request = json::decode<Req>(call.request.body);
    bool allowed = true;
    if constexpr (requires { request.OpUser; request.OpUserUuid; }) {
      allowed = operator_allowed(handler_spec.check, request.OpUser, request.OpUserUuid);
    }
    reply = allowed ? work(call, request) : refused_reply<Reply>();
  }
  // Only the import that set the flag clears it, whatever it answers.
  if (holds_flag) handler_spec.busy->release();
  give_back_memory_after(call.request);
  Response response = json_response(json::encode(reply));
  write_end_line(handler_spec, call);
  return response;
}

}  // namespace zu::server
