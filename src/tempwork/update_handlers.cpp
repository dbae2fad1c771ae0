#include <optional>
#include <string>

#include "base/log.hpp"
#include "handler/replies.hpp"
#include "session/users.hpp"
#include "tempwork/handlers.hpp"
#include "tempwork/records.hpp"
#include "tempwork/rules.hpp"
#include "tempwork/storage.hpp"
#include "tempwork/task_locks.hpp"

namespace zu::tempwork {

namespace {

// The edit's failed write is logged under the plan edit's name
// ("update_zu_plan_ex Exec Error:"); its other lines under its own.
constexpr handler::HandlerSpec kEdit{.log_name = "update_zu_temp_plan"};
constexpr handler::HandlerSpec kApprove{.log_name = "update_zu_temp_ex"};
constexpr handler::HandlerSpec kRemove{.log_name = "remove_zu_temp_plan"};

CommonReply reply(std::int32_t code) { return CommonReply{code, ""}; }

// An operator whose user row can't be read counts as an ordinary user.
bool is_administrator(db::Pool& db, const std::string& username) {
  session::UserAccount user;
  session::read_user(db, username, user);
  return user.role_id == session::kAdministratorRole;
}

// Both updates name the task by the id inside the sent record.
bool missing_id(const TemporaryTask& sent) {
  if (sent.id != 0) return false;
  log::info("update_zu_temp_plan sap req id ==0");
  return true;
}

// kDone with nothing in `out` when there is no such task. A read that fails
// is a failure: answering "done" would tell the client a change was saved
// that never was.
std::int32_t read_stored(db::Pool& db, std::string_view log_name, std::int32_t id, std::optional<StoredTask>& out) {
  if (db::Result error = read_task(db, id, out)) {
    log::info("%s read task err: %v", log_name, *error);
    return kRefused;
  }
  return kDone;
}

// Deciding on, or writing back, what was only partly decoded would act on
// fields that are not what is stored.
bool refuse_undecoded(std::string_view log_name, const StoredTask& stored, std::int32_t id) {
  if (stored.decoded) return false;
  log::info("%s stored data does not decode, task id: %v", log_name, id);
  return true;
}

std::int32_t edit_permission(const StoredTask& stored, const std::string& opuser, bool administrator) {
  switch (edit_verdict(stored.record, opuser, administrator)) {
    case EditVerdict::Allowed: return kDone;
    case EditVerdict::NotParticipant: log::info("普通用户不可修改不是自己的计划"); return kNotDone;
    case EditVerdict::AlreadyApproved: return kNotDone;
  }
  return kNotDone;
}

CommonReply edit_work(const handler::Call& call, const TaskUpdateRequest& request) {
  const TemporaryTask& sent = request.data;
  if (missing_id(sent)) return reply(kRefused);
  db::Pool& db = call.db();

  const TaskLock lock = lock_task(sent.id);
  std::optional<StoredTask> stored;
  if (std::int32_t code = read_stored(db, kEdit.log_name, sent.id, stored); code != kDone || !stored) {
    return reply(code);
  }
  const bool administrator = is_administrator(db, request.operator_name);
  // An administrator's edit replaces the whole record, so it may also repair
  // one that no longer decodes; everybody else is judged on its content.
  if (!administrator && refuse_undecoded(kEdit.log_name, *stored, sent.id)) return reply(kRefused);
  if (std::int32_t code = edit_permission(*stored, request.operator_name, administrator); code != kDone) {
    return reply(code);
  }
  const TemporaryTask edited = edited_task(sent);
  const db::Result error = db.transaction([&](db::Transaction& tx) -> db::Result {
    if (db::Result e = write_task_edit(tx, sent.id, edited)) return e;
    return record_task_change(tx, {request.operator_name, "update_zu_temp_plan"}, sent.id, edited.return_task,
                              stored->data, json::encode(edited));
  });
  if (error) {
    log::info("update_zu_plan_ex Exec Error:", *error);
    return reply(kRefused);
  }
  return reply(kDone);
}

CommonReply approve_work(const handler::Call& call, const TaskUpdateRequest& request) {
  const TemporaryTask& sent = request.data;
  if (missing_id(sent)) return reply(kRefused);
  db::Pool& db = call.db();

  const TaskLock lock = lock_task(sent.id);
  std::optional<StoredTask> stored;
  if (std::int32_t code = read_stored(db, kApprove.log_name, sent.id, stored); code != kDone || !stored) {
    return reply(code);
  }
  if (refuse_undecoded(kApprove.log_name, *stored, sent.id)) return reply(kRefused);
  const TemporaryTask approved = approved_task(stored->record, sent);
  const db::Result error = db.transaction([&](db::Transaction& tx) -> db::Result {
    if (db::Result e = write_task_approval(tx, sent.id, approved)) return e;
    return record_task_change(tx, {request.operator_name, "update_zu_temp_ex"}, sent.id, approved.return_task,
                              stored->data, json::encode(approved));
  });
  if (error) {
    log::info("update_zu_temp_ex Exec Error:", *error);
    return reply(kRefused);
  }
  return reply(kDone);
}

CommonReply remove_work(const handler::Call& call, const RemoveRequest& request) {
  db::Pool& db = call.db();
  if (!is_administrator(db, request.operator_name)) return reply(kNotDone);
  if (request.id == 0) {
    log::info("remove_zu_temp_plan req id ==0");
    return reply(kRefused);
  }
  // Not in the middle of an edit or approval of the same task.
  const TaskLock lock = lock_task(request.id);
  const db::Result error = db.transaction([&](db::Transaction& tx) -> db::Result {
    std::optional<StoredTask> stored;
    if (db::Result e = read_task(tx, request.id, stored)) return e;
    if (!stored) return std::nullopt;  // nothing to remove
    if (db::Result e = delete_task(tx, request.id)) return e;
    return record_task_change(tx, {request.operator_name, "remove_zu_temp_plan"}, request.id,
                              stored->record.return_task, stored->data, std::nullopt);
  });
  if (error) {
    log::error("remove_zu_temp_plan err:", *error);
    return reply(kRefused);
  }
  return reply(kDone);
}

}  // namespace

http::Response update_zu_temp_plan(const handler::Call& call) {
  return handler::run_json_handler(kEdit, call, edit_work);
}

http::Response update_zu_temp_ex(const handler::Call& call) {
  return handler::run_json_handler(kApprove, call, approve_work);
}

http::Response remove_zu_temp_plan(const handler::Call& call) {
  return handler::run_json_handler(kRemove, call, remove_work);
}

}  // namespace zu::tempwork
