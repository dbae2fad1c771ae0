#include "exports/workbook_export.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "exports/file_store.hpp"
#include "exports/records.hpp"
#include "server/log.hpp"

namespace zu::exports {

server::Response reply_workbook_export(const server::HandlerSpec& handler_spec, const server::Call& call,
                                       const WriteWorkbook& write) {
  ExportFile file;
  std::string error;
  // Without a file there is nothing to stream into: the failure is reported
  // like a failed save, and the reply names the file the request would have made.
  if (!create_export_file(export_dir(call.services.module_path), call.start_ns, "xlsx", file, error,
                          StoreLimits{call.services.export_max_files, call.services.export_max_bytes})) {
    log::error("xlsx save err:", error);
    file.name = std::to_string(call.start_ns) + ".xlsx";
  } else {
    Workbook workbook(file.path);
    if (const db::Result failed = write(workbook)) {
      log::error(std::string(kSelectionFailedLog), *failed);
      std::string ignored;
      workbook.close(ignored);
      std::error_code ec;
      std::filesystem::remove(file.path, ec);
      return {};
    }
    if (!workbook.close(error)) log::error("xlsx save err:", error);
  }
  server::Response response = server::json_response(json::encode(download_file_Resp{file.name}));
  server::write_end_line(handler_spec, call);
  return response;
}

}  // namespace zu::exports
