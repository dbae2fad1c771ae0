#include "exports/download.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/console.hpp"
#include "base/form.hpp"
#include "exports/file_store.hpp"

namespace zu::exports {

namespace {

std::string read_whole_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Only plain files directly inside the export directory may be fetched.
bool downloadable(const std::filesystem::path& dir, const std::string& id) {
  if (!is_bare_file_name(id)) return false;
  std::error_code ec;
  return !std::filesystem::is_directory(dir / id, ec);
}

// Exporters write regular files; a symbolic link in the export directory
// could point anywhere, so it is never followed.
bool is_own_regular_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular;
}

// The download's shape: its request is the form value `id`; no session is
// asked for (the browser fetches the file by its link) and nothing is logged.
struct DownloadShape {
  using Request = std::string;

  std::string read(const http::Request& request) const {
    return form_value(target_query(request.target), request.body,
                      is_urlencoded_form(request.method, request.content_type), "id");
  }
  handler::Answer busy() const { return std::nullopt; }
  handler::Answer refused(const handler::Call&, const std::string&) const { return std::nullopt; }
  handler::Answer work(const handler::Call& call, const std::string& id) const {
    const std::filesystem::path dir = call.services.export_dir;
    http::Response response;
    // Exports are the plant's data: no cache on the way may keep a copy.
    response.headers.emplace_back("Cache-Control", "no-store");
    if (!downloadable(dir, id)) return response;

    response.content_type = "application/octet-stream";
    const std::filesystem::path path = dir / id;
    print_line(path.string());
    if (is_own_regular_file(path)) response.body = read_whole_file(path);
    return response;
  }
};

constexpr handler::HandlerSpec kDownload{
    .log_name = "download_file", .channel = handler::Channel::None, .check = handler::Check::None};

}  // namespace

http::Response download_file(const handler::Call& call) { return handler::run(kDownload, call, DownloadShape{}); }

}  // namespace zu::exports
