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
CommonReply import_one(db::Pool& db, TemporaryTask task) {
  std::int32_t existing = 0;
  db::Result row_error;
  if (db::Result error = find_task_id(db, task, existing, row_error)) {
    log::error("%s err:%s", sql::kSelectIdByTask, *error);
    return CommonReply{kRefused, ""};
  }
  if (row_error) {
    log::error("%s scan err:%s", sql::kSelectIdByTask, *row_error);
    return CommonReply{kRefused, ""};
  }
  if (existing > 0 && blocked_by_existing(task)) return CommonReply{kAlreadyExists, already_exists_text(task)};
  const std::int32_t if_e1_column = prepare_for_import(task);
  if (db::Result error = insert_task(db, task, if_e1_column)) {
    log::info("import_zu_temp_plan Exec Error:", *error);
    return CommonReply{kRefused, ""};
  }
  return CommonReply{};
}

CommonReply import_work(const handler::Call& call, const TaskImportRequest& request) {
  if (!is_importer(call.services.temp_work_importers, request.operator_name)) return CommonReply{kRefused, ""};
  if (!request.plans) return CommonReply{};
  db::Pool& db = call.db();
  for (const TemporaryTask& task : *request.plans) {
    CommonReply reply = import_one(db, task);
    if (reply.result != kDone) return reply;
  }
  return CommonReply{};
}

}  // namespace

http::Response import_zu_temp_plan(const handler::Call& call) {
  return handler::run_json_handler(kImport, call, import_work);
}

}  // namespace zu::tempwork
