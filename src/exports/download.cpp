#include "exports/download.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "exports/file_store.hpp"
#include "server/form.hpp"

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

}  // namespace

server::Response download_file(const server::Call& call) {
  const server::Request& request = call.request;
  const std::string id =
      form_value(target_query(request.target), request.body,
                 is_urlencoded_form(request.method, request.content_type), "id");
  const std::filesystem::path dir = export_dir(call.services.module_path);
  server::Response response;
  // Exports are the plant's data: no cache on the way may keep a copy.
  response.headers.emplace_back("Cache-Control", "no-store");
  if (!downloadable(dir, id)) return response;

  response.content_type = "application/octet-stream";
  const std::filesystem::path path = dir / id;
  const std::string line = path.string() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  if (is_own_regular_file(path)) response.body = read_whole_file(path);
  return response;
}

}  // namespace zu::exports
