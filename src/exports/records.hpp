#pragma once
#include <string>
#include <tuple>

#include "base/json.hpp"

namespace zu::exports {

// The reply of every export request: the bare name of the file to download.
struct download_file_Resp {
  std::string FileId;
  static constexpr auto json_fields() {
    return std::tuple{json::field("fileId", &download_file_Resp::FileId)};
  }
};

}  // namespace zu::exports
