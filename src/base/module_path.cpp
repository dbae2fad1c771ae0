/*
 * Reads the /proc/self/exe link and returns its parent directory, or the error message when the
 * link cannot be read.
 */
#include "base/module_path.hpp"

#include <filesystem>
#include <system_error>

namespace zu::modulepath {

bool find_module_directory(std::string& dir, std::string& error) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  dir = exe.parent_path().string();
  return true;
}

}  // namespace zu::modulepath
