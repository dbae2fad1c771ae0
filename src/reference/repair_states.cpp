// The list of repair states, table `rs`, that the front-end offers when a
// plan's repair state is set.
#include "reference/handlers.hpp"
#include "reference/records.hpp"
#include "reference/sql.hpp"
#include "base/log.hpp"
#include "handler/replies.hpp"
#include "db/listing.hpp"
#include "base/console.hpp"

namespace zu::reference {

namespace {

constexpr handler::HandlerSpec kGetRs{.log_name = "get_rs", .channel = handler::Channel::Stdout};
constexpr handler::HandlerSpec kPostRs{.log_name = "post_rs", .channel = handler::Channel::Stdout};

enum StateOperation : std::int32_t { kAddState = 1, kRenameState = 2, kDeleteState = 3 };

// Most recently added first; a non-empty `state` keeps the entries whose
// text contains it.
get_rs_resp list_repair_states(const handler::Call& call, const get_rs_req& request) {
  db::Filter filter;
  filter.contains("rs", request.State);
  const db::Statement statement =
      db::ordered_select(call.db().dialect(), sql::kSelectRepairStates, filter, sql::kRepairStatesOrder);
  get_rs_resp reply;
  const db::Result error = call.db().query(statement, [&](db::Row& row) {
    Repair_state state;
    state.ID = row.integer_or_zero(0);
    state.Rs = row.text_or_empty(1);
    if (!row.error()) json::add_item(reply.Data, std::move(state));
  });
  if (error) log::error("get_rs query err:%s", *error);
  return reply;
}

// The caller learns of a failed statement from r = -1 (and lists again
// either way); an unknown operation or a rename without an entry does nothing.
CommonResp change_repair_states(const handler::Call& call, const post_rs_req& request) {
  db::Pool& db = call.db();
  db::Result error;
  const char* failure = nullptr;
  switch (request.Oper_type) {
    case kAddState:
      error = db.exec(sql::kInsertRepairState, {request.Rs});
      failure = "post_rs insert";
      break;
    case kRenameState:
      if (request.ID == 0) break;
      error = db.exec(sql::kUpdateRepairState, {request.Rs, request.ID});
      failure = "post_rs update";
      break;
    case kDeleteState:
      error = db.exec(sql::kDeleteRepairState, {request.ID});
      failure = "post_rs del";
      break;
    default:
      break;
  }
  if (error) {
    log::error("%s err:%s", failure, *error);
    return CommonResp{kRefused, ""};
  }
  return CommonResp{kDone, ""};
}

}  // namespace

http::Response get_rs(const handler::Call& call) { return handler::run_json_handler(kGetRs, call, list_repair_states); }

// A refused operator gets r = -1 from the skeleton.
http::Response post_rs(const handler::Call& call) {
  return handler::run_json_handler(kPostRs, call, change_repair_states);
}

}  // namespace zu::reference
