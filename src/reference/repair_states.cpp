// The list of repair states, table `rs`, that the front-end offers when a
// plan's repair state is set.
#include "base/console.hpp"
#include "base/log.hpp"
#include "handler/replies.hpp"
#include "reference/handlers.hpp"
#include "reference/records.hpp"
#include "reference/storage.hpp"

namespace zu::reference {

namespace {

constexpr handler::HandlerSpec kGetRs{.log_name = "get_rs", .channel = handler::Channel::Stdout};
constexpr handler::HandlerSpec kPostRs{.log_name = "post_rs", .channel = handler::Channel::Stdout};

enum StateOperation : std::int32_t { kAddState = 1, kRenameState = 2, kDeleteState = 3 };

// Most recently added first; a non-empty `state` keeps the entries whose
// text contains it.
RepairStateListReply list_repair_states(const handler::Call& call, const RepairStateListRequest& request) {
  RepairStateListReply reply;
  const db::Result error = for_each_repair_state(
      call.db(), request.state, [&](RepairState state) { json::add_item(reply.data, std::move(state)); });
  if (error) log::error("get_rs query err:%s", *error);
  return reply;
}

// The caller learns of a failed statement from r = -1 (and lists again
// either way); an unknown operation or a rename without an entry does nothing.
CommonReply change_repair_states(const handler::Call& call, const RepairStateWriteRequest& request) {
  db::Pool& db = call.db();
  const audit::Actor actor{request.operator_name, "postRs"};
  db::Result error;
  const char* failure = nullptr;
  switch (request.operation) {
    case kAddState:
      error = insert_repair_state(db, request.repair_state, actor);
      failure = "post_rs insert";
      break;
    case kRenameState:
      if (request.id == 0) break;
      error = rename_repair_state(db, request.id, request.repair_state, actor);
      failure = "post_rs update";
      break;
    case kDeleteState:
      error = delete_repair_state(db, request.id, actor);
      failure = "post_rs del";
      break;
    default: break;
  }
  if (error) {
    log::error("%s err:%s", failure, *error);
    return CommonReply{kRefused, ""};
  }
  return CommonReply{kDone, ""};
}

}  // namespace

http::Response get_rs(const handler::Call& call) { return handler::run_json_handler(kGetRs, call, list_repair_states); }

// A refused operator gets r = -1 from the skeleton.
http::Response post_rs(const handler::Call& call) {
  return handler::run_json_handler(kPostRs, call, change_repair_states);
}

}  // namespace zu::reference
