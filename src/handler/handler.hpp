#pragma once
// The skeleton every handler follows, written once:
//   begin line → [busy flag] → read the request → operator check → work, or
//   the refusal → [flag cleared] → reply → end line.
// What differs between handlers of one shape (a JSON reply, a workbook or CSV
// export, a download) is the shape: how its request is read, what it answers
// when the operator is refused or the flag is busy, and how its work becomes
// the reply. A handler is then its declaration (log name, log channel, check,
// busy flag) and a function from its request to its result.
#include <chrono>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "db/pool.hpp"
#include "db/task_turns.hpp"
#include "handler/busy_flag.hpp"
#include "handler/replies.hpp"
#include "http/types.hpp"

namespace zu::handler {

// Who may call a handler.
enum class Check { Operator, Administrator, None };

// Decides whether the operator named in a request may act. The skeleton knows
// no session store: the application gives it one at start-up.
class Authoriser {
 public:
  virtual ~Authoriser() = default;
  // The operator's session is live (and, for Check::Administrator, its role
  // is administrator).
  virtual bool allowed(Check check, const std::string& user, const std::string& session_id) const = 0;
};

// Process-wide values shared by every handler, fixed after start-up.
struct Services {
  db::Pool* db = nullptr;
  std::string export_dir;                        // where exports are written and downloaded from
  std::string tracker_url;                       // issue tracker address for workbook links
  std::vector<std::string> temp_work_importers;  // who may import temporary work
  // The export store's bounds: files and bytes kept at once.
  std::size_t export_max_files = std::numeric_limits<std::size_t>::max();
  std::uint64_t export_max_bytes = std::numeric_limits<std::uint64_t>::max();
  const Authoriser* authoriser = nullptr;
  // The turns the instances on the database take (the imports' busy flags
  // hold across instances through them); none: this process alone.
  db::TaskTurns* turns = nullptr;
};

// One request in progress.
struct Call {
  const Services& services;
  const http::Request& request;
  std::int64_t start_ns;                          // wall clock, names export files
  std::chrono::steady_clock::time_point started;  // for the elapsed time

  db::Pool& db() const { return *services.db; }
};

// Wall-clock nanoseconds since 1970 and the steady reading, taken together.
Call start_call(const Services& services, const http::Request& request);

// Where a handler's begin and end lines go.
enum class Channel { LogFile, Stdout, None };

// A handler's declaration. `log_name` begins every line the handler writes;
// where a handler writes under another's name, its declaration says so.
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

// Requests that name their operator carry these two fields.
template <class Req>
concept NamesOperator = requires(const Req& request) {
  { request.operator_name } -> std::convertible_to<std::string>;
  { request.operator_uuid } -> std::convertible_to<std::string>;
};

// The operator check of a request: its operator may act, by the handler's
// check kind. Requests that name no operator, and Check::None, pass.
template <class Req>
bool permitted(const HandlerSpec& handler_spec, const Call& call, const Req& request) {
  if constexpr (NamesOperator<Req>) {
    if (handler_spec.check == Check::None) return true;
    const Authoriser* authoriser = call.services.authoriser;
    return authoriser && authoriser->allowed(handler_spec.check, request.operator_name, request.operator_uuid);
  } else {
    return true;
  }
}

// Once a large request has been decoded and handled, the allocator is told to
// return the free memory its many small pieces left in the worker's arena;
// otherwise each worker keeps the peak of the largest import it ever saw.
void give_back_memory_after(const http::Request& request);

// An import's turn among the instances on one database is held at most this
// long when its instance dies in the middle (the instance gives its turns
// back when it starts again).
inline constexpr std::chrono::minutes kImportTurnHold{10};

// Holds a busy flag from the begin line until the reply is built; only the
// holder that set the flag clears it, whatever the handler answers. With
// `turns`, the flag also holds across the instances on a server database:
// after the process's own flag, the import's turn (named after its handler)
// is taken there, and an import on another instance makes this one busy too.
class BusyHold {
 public:
  BusyHold(BusyFlag* flag, db::TaskTurns* turns, std::string_view name)
      : flag_(flag && flag->try_acquire() ? flag : nullptr), refused_(flag && !flag_) {
    // On SQLite an import's transaction holds the one database file for
    // writing, which keeps the imports of all instances on it one at a
    // time; a turn written there would only wait on that same lock.
    if (!flag_ || !turns || turns->dialect() == db::Dialect::Sqlite) return;
    turn_ = "import " + std::string(name);
    const std::optional<bool> taken = turns->try_take(turn_, kImportTurnHold);
    if (taken == true) {
      turns_ = turns;
    } else if (taken == false) {
      release();
      refused_ = true;
    }
    // Not known (the database can't be reached): the import goes on and
    // answers its own failure, as it did before the turns.
  }
  ~BusyHold() { release(); }
  BusyHold(const BusyHold&) = delete;
  BusyHold& operator=(const BusyHold&) = delete;

  bool refused() const { return refused_; }
  void release() {
    if (turns_) turns_->give_back(turn_);
    turns_ = nullptr;
    if (flag_) flag_->release();
    flag_ = nullptr;
  }

 private:
  BusyFlag* flag_;
  bool refused_;
  db::TaskTurns* turns_ = nullptr;
  std::string turn_;
};

// A shape's answers. nullopt ends the request with an empty body and no end
// line (an export whose operator is refused or whose selection failed).
using Answer = std::optional<http::Response>;

template <class S>
concept Shape = requires(const S& shape, const Call& call, const typename S::Request& request) {
  { shape.read(call.request) } -> std::same_as<typename S::Request>;
  { shape.busy() } -> std::same_as<Answer>;
  { shape.refused(call, request) } -> std::same_as<Answer>;
  { shape.work(call, request) } -> std::same_as<Answer>;
};

// The one course of every handler.
template <Shape S>
http::Response run(const HandlerSpec& handler_spec, const Call& call, const S& shape) {
  write_begin_line(handler_spec);
  Answer answer;
  BusyHold hold(handler_spec.busy, call.services.turns, handler_spec.log_name);
  if (hold.refused()) {
    answer = shape.busy();
  } else {
    const typename S::Request request = shape.read(call.request);
    answer = permitted(handler_spec, call, request) ? shape.work(call, request) : shape.refused(call, request);
  }
  hold.release();
  give_back_memory_after(call.request);
  if (!answer) return {};
  write_end_line(handler_spec, call);
  return std::move(*answer);
}

// ---- the JSON shape: a record in, a record out ------------------------------------

template <class T>
concept HasResult = requires(T reply) {
  reply.result;
};

// What a handler answers when the operator check fails: -1 for replies that
// carry a result code, otherwise the zero reply (null lists, 0 totals).
template <class Reply>
Reply refused_reply() {
  Reply reply{};
  if constexpr (HasResult<Reply>) reply.result = kRefused;
  return reply;
}

// The compact JSON text, labelled as the front-end has always been given it.
http::Response json_response(std::string body);

template <class Req, class Reply>
using Work = Reply (*)(const Call&, const Req&);

template <class Req, class Reply>
struct JsonShape {
  using Request = Req;
  Work<Req, Reply> work_function;

  Req read(const http::Request& request) const { return json::decode<Req>(request.body); }
  Answer busy() const {
    Reply reply{};
    if constexpr (HasResult<Reply>) reply.result = kNotDone;
    return json_response(json::encode(reply));
  }
  Answer refused(const Call&, const Req&) const { return json_response(json::encode(refused_reply<Reply>())); }
  Answer work(const Call& call, const Req& request) const {
    return json_response(json::encode(work_function(call, request)));
  }
};

template <class Req, class Reply>
http::Response run_json_handler(const HandlerSpec& handler_spec, const Call& call, Work<Req, Reply> work) {
  return run(handler_spec, call, JsonShape<Req, Reply>{work});
}

}  // namespace zu::handler
