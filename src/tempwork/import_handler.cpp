#include "base/log.hpp"
#include "handler/replies.hpp"
#include "tempwork/handlers.hpp"
#include "tempwork/records.hpp"
#include "tempwork/rules.hpp"
#include "tempwork/sql.hpp"
#include "tempwork/storage.hpp"

namespace zu::tempwork {

namespace {

// One temporary work import at a time.
handler::BusyFlag g_task_import;
const handler::HandlerSpec kImport{.log_name = "import_zu_temp_plan", .busy = &g_task_import};
// Stores one record of the batch; anything but kDone stops the batch. Each
// record is inserted before the next is tested, so repeats inside one batch
// are caught like tasks stored earlier.
CommonReply import_one(db::Pool& db, TemporaryTask task, const audit::Actor& actor) {
  CommonReply reply;
  // The duplicate test, the insert and the audit row in one transaction.
  const db::Result failed = db.transaction([&](db::Transaction& tx) -> db::Result {
    std::int32_t existing = 0;
    db::Result row_error;
    if (db::Result error = find_task_id(tx, task, existing, row_error)) {
      log::error("%s err:%s", sql::kSelectIdByTask, *error);
      return error;
    }
    if (row_error) {
      log::error("%s scan err:%s", sql::kSelectIdByTask, *row_error);
      return row_error;
    }
    if (existing > 0 && blocked_by_existing(task)) {
      reply = CommonReply{kAlreadyExists, already_exists_text(task)};
      return std::nullopt;
    }
    const std::int32_t if_e1_column = prepare_for_import(task);
    std::int32_t id = 0;
    if (db::Result error = insert_task(tx, task, if_e1_column, id)) {
      log::info("import_zu_temp_plan Exec Error:", *error);
      return error;
    }
    return record_task_change(tx, actor, id, task.return_task, std::nullopt, json::encode(task));
  });
  return failed ? CommonReply{kRefused, ""} : reply;
}

CommonReply import_work(const handler::Call& call, const TaskImportRequest& request) {
  if (!is_importer(call.services.temp_work_importers, request.operator_name)) return CommonReply{kRefused, ""};
  if (!request.plans) return CommonReply{};
  db::Pool& db = call.db();
  const audit::Actor actor{request.operator_name, "import_zu_temp_plan"};
  for (const TemporaryTask& task : *request.plans) {
    CommonReply reply = import_one(db, task, actor);
    if (reply.result != kDone) return reply;
  }
  return CommonReply{};
}

}  // namespace

http::Response import_zu_temp_plan(const handler::Call& call) {
  return handler::run_json_handler(kImport, call, import_work);
}

}  // namespace zu::tempwork
