#pragma once
#include <string>
#include <string_view>
#include <tuple>

#include "base/json.hpp"

namespace zu::exports {

// The reply of every export request: the bare name of the file to download.
struct ExportFileReply {
  std::string file_id;
  static constexpr std::string_view kSchemaName = "download_file_Resp";
  static constexpr auto json_fields() { return std::tuple{json::field("fileId", &ExportFileReply::file_id)}; }
};

}  // namespace zu::exports
