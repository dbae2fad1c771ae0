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

// A change that reads the task it writes, in one transaction that takes the
// audit chain's lock first and reads the task with its row locked (see the
// plans' change_stored_plan): correct whichever instance the requests
// reach. `decide_and_write` judges and writes; `code` is the reply's result,
// kDone when there is no such task. A read that fails is a failure:
// answering "done" would tell the client a change was saved that never was.
template <class DecideAndWrite>
std::int32_t change_stored_task(db::Pool& db, std::string_view log_name, std::string_view failure_name, std::int32_t id,
                                DecideAndWrite decide_and_write) {
  std::int32_t code = kDone;
  bool read_failed = false;
  const db::Result error = db.retried_transaction([&](db::Transaction& tx) -> db::Result {
    code = kDone;
    read_failed = false;
    if (db::Result e = audit::lock_chain(tx)) return e;
    std::optional<StoredTask> stored;
    if (db::Result e = read_task(tx, id, stored)) {
      log::info("%s read task err: %v", log_name, *e);
      read_failed = true;
      return e;
    }
    if (!stored) return std::nullopt;
    return decide_and_write(tx, *stored, code);
  });
  if (error) {
    if (!read_failed) log::info("%s Exec Error: %v", failure_name, *error);
    return kRefused;
  }
  return code;
}

CommonReply edit_work(const handler::Call& call, const TaskUpdateRequest& request) {
  const TemporaryTask& sent = request.data;
  if (missing_id(sent)) return reply(kRefused);
  db::Pool& db = call.db();
  const bool administrator = is_administrator(db, request.operator_name);
  const TemporaryTask edited = edited_task(sent);

  const TaskLock lock = lock_task(sent.id);
  return reply(change_stored_task(db, kEdit.log_name, "update_zu_plan_ex", sent.id,
                                  [&](db::Transaction& tx, const StoredTask& stored, std::int32_t& code) {
                                    // An administrator's edit replaces the whole record, so it may also repair
                                    // one that no longer decodes; everybody else is judged on its content.
                                    if (!administrator && refuse_undecoded(kEdit.log_name, stored, sent.id)) {
                                      code = kRefused;
                                      return db::Result{};
                                    }
                                    code = edit_permission(stored, request.operator_name, administrator);
                                    if (code != kDone) return db::Result{};
                                    if (db::Result e = write_task_edit(tx, sent.id, edited)) return e;
                                    return record_task_change(tx, {request.operator_name, "update_zu_temp_plan"},
                                                              sent.id, edited.return_task, stored.data,
                                                              json::encode(edited));
                                  }));
}

CommonReply approve_work(const handler::Call& call, const TaskUpdateRequest& request) {
  const TemporaryTask& sent = request.data;
  if (missing_id(sent)) return reply(kRefused);
  db::Pool& db = call.db();

  const TaskLock lock = lock_task(sent.id);
  return reply(change_stored_task(db, kApprove.log_name, "update_zu_temp_ex", sent.id,
                                  [&](db::Transaction& tx, const StoredTask& stored, std::int32_t& code) {
                                    if (refuse_undecoded(kApprove.log_name, stored, sent.id)) {
                                      code = kRefused;
                                      return db::Result{};
                                    }
                                    const TemporaryTask approved = approved_task(stored.record, sent);
                                    if (db::Result e = write_task_approval(tx, sent.id, approved)) return e;
                                    return record_task_change(tx, {request.operator_name, "update_zu_temp_ex"}, sent.id,
                                                              approved.return_task, stored.data,
                                                              json::encode(approved));
                                  }));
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
  const db::Result error = db.retried_transaction([&](db::Transaction& tx) -> db::Result {
    if (db::Result e = audit::lock_chain(tx)) return e;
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
